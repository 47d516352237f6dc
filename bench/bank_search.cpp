// The door's search of a full bank (32767 records) for a caller who is not in it:
// every record read under the readers' locks and its name compared, then the new
// record appended.
//   search      against a plain program doing the same work on the same file with
//               POSIX calls alone: the whole file in 1 MiB reads, each name compared
//               by the same rule, the new record appended;
//   contention  the same search while eight other doors (processes) search the bank
//               without pause, against the search alone: the eight are stopped and
//               started between the two halves of every round.
// Each round measures both, their order alternating. Every figure ends in a line
// "RESULT name value unit" for scripts.
//
//   bench_bank_search [--rounds=N]
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Rounds.h"
#include "door/Bank.h"
#include "door/DoorState.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRecords = 32767;
constexpr off_t kBankBytes = static_cast<off_t>(kRecords) * door::kBankRecordSize;
constexpr int kOtherDoors = 8;
constexpr int kSearchesPerHalf = 10;
const char* const kNewCaller = "SOMEONE NEW";

double MillisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A scratch directory, made the working directory, holding a full bank file.
class FullBank {
 public:
  FullBank() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mv-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) abort();
    dir_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    std::vector<unsigned char> bytes(static_cast<size_t>(kBankBytes), 0);
    for (int i = 0; i < kRecords; ++i) {
      const std::string name = "CALLER NUMBER " + std::to_string(i);
      unsigned char* record = bytes.data() + static_cast<size_t>(i) * door::kBankRecordSize;
      record[0] = static_cast<unsigned char>(name.size());
      std::copy(name.begin(), name.end(), record + 1);
      record[258] = static_cast<unsigned char>(i % 100);
    }
    const int fd = open("minvault.dat", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || close(fd) != 0) {
      abort();
    }
  }
  ~FullBank() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }
  // Takes the appended record away again.
  static void CutToFull() {
    if (truncate("minvault.dat", kBankBytes) != 0) abort();
  }

 private:
  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

// The door's search for the new caller, who is appended; milliseconds.
double DoorSearch() {
  FullBank::CutToFull();
  door::AccountName = kNewCaller;
  door::NodeRecord.HostWord = 1;
  const auto start = Clock::now();
  door::FindOrCreateAccount();
  const double ms = MillisSince(start);
  if (door::RecordIndex != kRecords) {
    std::fprintf(stderr, "bench_bank_search: the new caller was not appended\n");
    exit(1);
  }
  return ms;
}

// The same work with POSIX calls alone: every record read, its name upper-cased
// (a-z only) and compared with the caller's, the new record appended; milliseconds.
double PlainSearch(std::vector<unsigned char>& buffer) {
  FullBank::CutToFull();
  const std::string wanted = kNewCaller;
  const auto start = Clock::now();
  const int fd = open("minvault.dat", O_RDWR);
  if (fd < 0) abort();
  off_t size = 0;
  bool found = false;
  for (ssize_t n; !found && (n = read(fd, buffer.data(), buffer.size())) > 0; size += n) {
    for (ssize_t at = 0; at + door::kBankRecordSize <= n && !found; at += door::kBankRecordSize) {
      const unsigned char* record = buffer.data() + at;
      if (record[0] != wanted.size()) continue;
      found = true;
      for (size_t i = 0; i < wanted.size() && found; ++i) {
        const unsigned char c = record[1 + i];
        found = (c >= 'a' && c <= 'z' ? c - 32 : c) == static_cast<unsigned char>(wanted[i]);
      }
    }
  }
  unsigned char record[door::kBankRecordSize] = {};
  record[0] = static_cast<unsigned char>(wanted.size());
  std::memcpy(record + 1, wanted.data(), wanted.size());
  if (found || pwrite(fd, record, sizeof record, size) != static_cast<ssize_t>(sizeof record) || close(fd) != 0) {
    abort();
  }
  return MillisSince(start);
}

// Eight other doors, each a process searching for a caller near the end of the bank
// (found, so nothing is appended) over and over while running is set; each answers on
// `acks` when it has started ('r') and when it has stopped ('p').
class OtherDoors {
 public:
  OtherDoors() {
    void* shared = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED || pipe(go_) != 0 || pipe(acks_) != 0) abort();
    running_ = new (shared) std::atomic<int>(0);
    for (int i = 0; i < kOtherDoors; ++i) {
      const pid_t child = fork();
      if (child < 0) abort();
      if (child == 0) Serve(i);
      children_.push_back(child);
    }
  }
  ~OtherDoors() {
    for (const pid_t child : children_) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }

  void Start() {
    running_->store(1);
    const std::string tokens(kOtherDoors, 'g');
    if (write(go_[1], tokens.data(), tokens.size()) != static_cast<ssize_t>(tokens.size())) abort();
    AwaitAcks('r');
  }
  void Stop() {
    running_->store(0);
    AwaitAcks('p');
  }

 private:
  [[noreturn]] void Serve(int i) {
    door::AccountName = "CALLER NUMBER " + std::to_string(kRecords - 1 - i);
    for (char token = 0;;) {
      if (read(go_[0], &token, 1) != 1) _exit(0);
      if (write(acks_[1], "r", 1) != 1) _exit(1);
      while (running_->load() != 0) door::FindOrCreateAccount();
      if (write(acks_[1], "p", 1) != 1) _exit(1);
    }
  }
  void AwaitAcks(char wanted) {
    for (int i = 0; i < kOtherDoors; ++i) {
      char ack = 0;
      if (read(acks_[0], &ack, 1) != 1 || ack != wanted) abort();
    }
  }

  std::atomic<int>* running_ = nullptr;
  int go_[2] = {-1, -1};
  int acks_[2] = {-1, -1};
  std::vector<pid_t> children_;
};

double Median(std::vector<double> values) { return bench::Percentile(std::move(values), 0.5); }

}  // namespace

int main(int argc, char** argv) {
  const std::optional<int> arguments = bench::RoundsArgument(argc, argv, 200);
  if (!arguments) return 2;
  const int rounds = *arguments;
  FullBank bank;
  std::vector<unsigned char> buffer(1 << 20);
  OtherDoors others;  // made before the first search, so the children hold no handle

  // One unmeasured run of each, so both start from a warm page cache.
  DoorSearch();
  PlainSearch(buffer);
  bench::Rounds search;
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      const double door = DoorSearch();
      search.Add(door, PlainSearch(buffer));
    } else {
      const double plain = PlainSearch(buffer);
      search.Add(DoorSearch(), plain);
    }
  }

  // Each round: a half with the eight searching and a half without, in turn first;
  // the figures of a half are the median of its searches.
  bench::Rounds contention;
  std::vector<double> all_with_others;
  const int contention_rounds = std::max(1, rounds / 4);
  for (int round = 0; round < contention_rounds; ++round) {
    std::vector<double> alone;
    std::vector<double> with_others;
    for (int half = 0; half < 2; ++half) {
      const bool others_search = (half == 0) == (round % 2 == 0);
      if (others_search) others.Start();
      std::vector<double>& into = others_search ? with_others : alone;
      for (int i = 0; i < kSearchesPerHalf; ++i) into.push_back(DoorSearch());
      if (others_search) others.Stop();
    }
    all_with_others.insert(all_with_others.end(), with_others.begin(), with_others.end());
    contention.Add(Median(with_others), Median(alone));
  }

  std::printf("door search of a %d-record bank for a new caller, %d rounds:\n", kRecords, rounds);
  std::printf("  the door's search                       %8.3f ms (median)\n", Median(search.subject));
  std::printf("  the same work with plain POSIX calls    %8.3f ms (median)\n", Median(search.reference));
  std::printf("the same search, %d rounds of %d searches with and %d without %d other doors searching:\n",
              contention_rounds, kSearchesPerHalf, kSearchesPerHalf, kOtherDoors);
  std::printf("  with the other doors, median            %8.3f ms\n", Median(all_with_others));
  std::printf("  with the other doors, 99th percentile   %8.3f ms\n", bench::Percentile(all_with_others, 0.99));
  std::printf("  alone, median                           %8.3f ms\n", Median(contention.reference));
  bench::PrintRounds("search", search, "ms");
  bench::PrintRounds("contention", contention, "ms");
  std::printf("RESULT contention_p99 %.3f ms\n", bench::Percentile(all_with_others, 0.99));
  std::printf("RESULT contention_samples %zu searches\n", all_with_others.size());
  return 0;
}
