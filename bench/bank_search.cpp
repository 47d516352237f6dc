// The cost of looking up a caller who is not in a full bank (32767 records): every
// record is locked, read and unlocked before the new one is appended; the same while
// eight other doors (processes) search the bank without pause; and the search for a
// caller near the end, which the editor's search is set against. Next to them, one
// read of the whole file in 1 MiB reads, the floor the search stands on.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "door/Bank.h"
#include "door/DoorState.h"

namespace {

constexpr int kRecords = 32767;
constexpr off_t kBankBytes = static_cast<off_t>(kRecords) * kBankRecordSize;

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
      unsigned char* record = bytes.data() + static_cast<size_t>(i) * kBankRecordSize;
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

void BM_FindOrCreateAccountForANewCaller(benchmark::State& state) {
  FullBank bank;
  AccountName = "SOMEONE NEW";
  NodeRecord.HostWord = 1;
  for (auto _ : state) {
    state.PauseTiming();
    FullBank::CutToFull();
    state.ResumeTiming();
    FindOrCreateAccount();
    benchmark::DoNotOptimize(RecordIndex);
  }
  if (RecordIndex != kRecords) state.SkipWithError("the new caller was not appended");
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_FindOrCreateAccountForANewCaller)->Unit(benchmark::kMillisecond);

// Eight other doors, each a process searching the bank for a caller near its end
// (found, so nothing is appended) over and over; the worst single search of this
// door meanwhile is the figure.
void BM_FindOrCreateAccountWhileEightDoorsSearch(benchmark::State& state) {
  FullBank bank;
  std::vector<pid_t> others;
  for (int i = 0; i < 8; ++i) {
    const pid_t child = fork();
    if (child < 0) abort();
    if (child == 0) {
      AccountName = "CALLER NUMBER " + std::to_string(kRecords - 1 - i);
      for (;;) FindOrCreateAccount();
    }
    others.push_back(child);
  }
  AccountName = "SOMEONE NEW";
  NodeRecord.HostWord = 1;
  double worst_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FullBank::CutToFull();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    FindOrCreateAccount();
    worst_ms = std::max(worst_ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(RecordIndex);
  }
  for (const pid_t child : others) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  if (RecordIndex != kRecords) state.SkipWithError("the new caller was not appended");
  state.counters["worst_ms"] = worst_ms;
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_FindOrCreateAccountWhileEightDoorsSearch)->Unit(benchmark::kMillisecond);

// A caller in the bank's last record: the whole file is searched, nothing appended.
void BM_FindOrCreateAccountNearTheEnd(benchmark::State& state) {
  FullBank bank;
  AccountName = "CALLER NUMBER " + std::to_string(kRecords - 1);
  for (auto _ : state) {
    FindOrCreateAccount();
    benchmark::DoNotOptimize(RecordIndex);
  }
  if (RecordIndex != kRecords - 1) state.SkipWithError("the caller was not found in the last record");
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_FindOrCreateAccountNearTheEnd)->Unit(benchmark::kMillisecond);

void BM_ReadWholeFileIn1MiBReads(benchmark::State& state) {
  FullBank bank;
  std::vector<unsigned char> buffer(1 << 20);
  for (auto _ : state) {
    const int fd = open("minvault.dat", O_RDONLY);
    if (fd < 0) abort();
    int64_t bytes = 0;
    for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;) bytes += n;
    close(fd);
    if (bytes != kBankBytes) state.SkipWithError("the bank file was not read whole");
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ReadWholeFileIn1MiBReads)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
