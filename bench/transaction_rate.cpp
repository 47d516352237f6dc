// Transactions a second of one door, next to a reference that makes the fewest
// durable writes the same transaction needs, on the same files of the same file
// system, in the same run:
//   door       a local session on a pty alternates a withdrawal and a deposit of one
//              minute; each is timed from the Enter after its amount to the menu's
//              "Choice:" again (screen work and the journal included);
//   reference  the same files written as a crash-atomic move needs at the least: the
//              note (written, synced), the bank record (written, synced), the new
//              doors.tmp beside the old (written, synced), renamed over it, the
//              directory synced; four syncs.
// The two run in interleaved rounds; the figure is the median of the rounds' ratios
// door/reference in transactions a second (goal: 0.8 or more), with the spread.
//
//   bench_transaction_rate [--door=P] [--rounds=N] [--per-round=N]
// The door defaults to $MINVAULT_BIN. Ends in "RESULT name value unit" lines.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchProcess.h"

namespace {

using bench::Clock;

constexpr int kTimeout_s = 30;
constexpr std::size_t kRecordBytes = 260;

struct Options {
  std::string door;
  int rounds = 15;
  int per_round = 20;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  if (const char* bin = std::getenv("MINVAULT_BIN")) options.door = bin;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--door=", 0) == 0) options.door = arg.substr(7);
    if (arg.rfind("--rounds=", 0) == 0) options.rounds = std::max(1, std::atoi(arg.c_str() + 9));
    if (arg.rfind("--per-round=", 0) == 0) options.per_round = std::max(2, std::atoi(arg.c_str() + 12));
  }
  return options;
}

bool WriteAllAt(int fd, const std::string& bytes, off_t at) {
  return pwrite(fd, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size());
}

// The least a crash-atomic move of the bank record and doors.tmp writes to disk.
class MinimalTransaction {
 public:
  explicit MinimalTransaction(const std::filesystem::path& dir)
      : dir_(dir),
        note_(open((dir / "reference.jnl").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)),
        bank_(open((dir / "minvault.dat").c_str(), O_RDWR | O_CLOEXEC)),
        dir_fd_(open((dir / "node1").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~MinimalTransaction() {
    for (int fd : {note_, bank_, dir_fd_}) {
      if (fd >= 0) close(fd);
    }
  }
  bool Ready() const { return note_ >= 0 && bank_ >= 0 && dir_fd_ >= 0; }

  bool Run(int n) {
    // A note of the size a door's is, the record's balance, the new node record.
    const std::string note(600, static_cast<char>('a' + n % 26));
    std::string record(kRecordBytes, '\0');
    if (pread(bank_, record.data(), record.size(), 0) != static_cast<ssize_t>(record.size())) return false;
    record[258] = static_cast<char>(n);
    std::string node(42, '\0');
    node[0] = static_cast<char>(60 + n % 2);
    const std::filesystem::path staged = dir_ / "node1" / ".doors.tmp.reference";
    const int staged_fd = open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool ok = ftruncate(note_, 0) == 0 && WriteAllAt(note_, note, 0) && fdatasync(note_) == 0 &&
                    WriteAllAt(bank_, record, 0) && fdatasync(bank_) == 0 && staged_fd >= 0 &&
                    WriteAllAt(staged_fd, node, 0) && fsync(staged_fd) == 0;
    if (staged_fd >= 0) close(staged_fd);
    return ok && rename(staged.c_str(), (dir_ / "node1" / "doors.tmp").c_str()) == 0 && fsync(dir_fd_) == 0;
  }

 private:
  std::filesystem::path dir_;
  int note_;
  int bank_;
  int dir_fd_;
};

// One door transaction: the menu key, the amount, and the wait for the menu again.
bool DoorTransaction(bench::PtyProgram& door, char key, double& elapsed_us) {
  door.output.Forget();
  if (!door.Send(std::string(1, key)) || !door.WaitFor("Amount:", kTimeout_s)) return false;
  door.output.Forget();
  const auto started = Clock::now();
  if (!door.Send("1\r") || !door.WaitFor("Choice:", kTimeout_s)) return false;
  elapsed_us = bench::MicrosSince(started);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  if (options.door.empty()) {
    std::fprintf(stderr, "bench_transaction_rate: no door (--door or MINVAULT_BIN)\n");
    return 2;
  }
  bench::DoorScratch scratch;
  std::string bank = bench::BankFile(1);
  const std::string name = "BENCHY CALLER";
  bank.replace(0, kRecordBytes, std::string(kRecordBytes, '\0'));
  bank[0] = static_cast<char>(name.size());
  bank.replace(1, name.size(), name);
  bank[258] = static_cast<char>(0x88);  // 5000 minutes, room for every withdrawal
  bank[259] = static_cast<char>(0x13);
  if (!scratch.Ready() ||
      !scratch.Write("minvault.cfg", bench::CrlfLines({"GAP", ".\\", "Bench BBS", "Bench Sysop", "0", "node1\\",
                                                       "30000"})) ||
      !scratch.Write("minvault.dat", bank)) {
    std::fprintf(stderr, "bench_transaction_rate: cannot set up the scratch directory\n");
    return 1;
  }

  bench::PtyProgram door;
  if (!door.Start({options.door, "minvault.cfg", "/L"}, scratch.Path()) ||
      !door.WaitFor("Please enter your name:", kTimeout_s) || !door.Send("Benchy Caller\r") ||
      !door.WaitFor("Choice:", kTimeout_s)) {
    std::fprintf(stderr, "bench_transaction_rate: the door did not reach its menu\n");
    return 1;
  }
  MinimalTransaction reference(scratch.Path());
  if (!reference.Ready()) {
    std::fprintf(stderr, "bench_transaction_rate: the reference cannot open its files\n");
    return 1;
  }

  std::vector<double> ratios;
  std::vector<double> door_rates;
  std::vector<double> reference_rates;
  int count = 0;
  for (int round = 0; round < options.rounds; ++round) {
    double door_us = 0;
    for (int i = 0; i < options.per_round; ++i) {
      double one = 0;
      if (!DoorTransaction(door, i % 2 == 0 ? '1' : '2', one)) {
        std::fprintf(stderr, "bench_transaction_rate: a door transaction did not come back\n");
        return 1;
      }
      door_us += one;
    }
    const auto started = Clock::now();
    for (int i = 0; i < options.per_round; ++i) {
      if (!reference.Run(count++)) {
        std::fprintf(stderr, "bench_transaction_rate: a reference write failed (%s)\n", std::strerror(errno));
        return 1;
      }
    }
    const double reference_us = bench::MicrosSince(started);
    const double door_rate = options.per_round * 1e6 / door_us;
    const double reference_rate = options.per_round * 1e6 / reference_us;
    door_rates.push_back(door_rate);
    reference_rates.push_back(reference_rate);
    ratios.push_back(door_rate / reference_rate);
  }
  door.Send("q");
  static_cast<void>(door.WaitExit(kTimeout_s));

  const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
  std::printf("one door: %.0f transactions/s, minimal durable writes: %.0f/s (medians of %d rounds of %d)\n",
              bench::Median(door_rates), bench::Median(reference_rates), options.rounds, options.per_round);
  std::printf("RESULT transaction_door_rate %.1f per_s\n", bench::Median(door_rates));
  std::printf("RESULT transaction_reference_rate %.1f per_s\n", bench::Median(reference_rates));
  std::printf("RESULT transaction_ratio %.3f ratio\n", bench::Median(ratios));
  std::printf("RESULT transaction_ratio_low %.3f ratio\n", *low);
  std::printf("RESULT transaction_ratio_high %.3f ratio\n", *high);
  return 0;
}
