// Transactions a second of N doors at once (one caller each, one bank), next to a
// reference that does the same caller's exchange with the fewest durable writes the
// same transactions need, on the same files of the same file system, at the same
// concurrency, in the same run:
//   door       N doors, each with a remote caller on a telnet socket handed over as
//              a BBS hands over an answered call (DOOR.SYS names COM1), each caller
//              alternating a withdrawal and a deposit of one minute; a transaction is
//              the whole cycle a caller types: the menu key, the "Amount:" screen, the
//              amount and Enter, until the menu's "Choice:" again (screen work and the
//              journal included, and whatever the door leaves running beside the next
//              screen). A remote caller, not a local session: a local session's
//              screen is the sysop's, drawn once input has been quiet for a moment,
//              which would time that pause instead of the door;
//   reference  N threads, each the least a door can be for the same caller: on its
//              own telnet socket, the same caller code types the same keys and waits
//              for the same texts; the thread answers the menu key with the door's
//              own "Amount:" screen and the amount with the door's own next screen
//              (both recorded from the door before the timing, so the same bytes
//              cross the line), and between the two writes its caller's bank record
//              (written, fsync) and its node's doors.tmp under a temporary name
//              (written, fsync), renamed over the old one, the directory fsync'd:
//              three syncs, no note, no lock, no screen drawn.
// Each round times both phases, their order alternating from round to round; every
// process and thread is started before the timing, so neither phase times a fork or
// a thread's start. The figures are the medians of the rounds' microseconds per
// transaction (wall time over all N), and the per-round ratio with its spread
// (scripts/bench.sh shows it as the door's rate as a fraction of the reference's).
//
//   bench_transaction_rate [--door=P] [--doors=N] [--rounds=N] [--per-round=N]
// The door defaults to $MINVAULT_BIN. Ends in "RESULT name value unit" lines, named
// transaction_<N>.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchProcess.h"
#include "Rounds.h"

namespace {

using bench::Clock;

constexpr int kTimeout_s = 60;
constexpr std::size_t kRecordBytes = 260;
constexpr std::size_t kNodeBytes = 42;

struct Options {
  std::string door;
  int doors = 1;
  int rounds = 15;
  int per_round = 20;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  if (const char* bin = std::getenv("MINVAULT_BIN")) options.door = bin;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--door=", 0) == 0) {
      options.door = arg.substr(7);
    } else if (arg.rfind("--doors=", 0) == 0 && std::atoi(arg.c_str() + 8) > 0) {
      options.doors = std::atoi(arg.c_str() + 8);
    } else if (arg.rfind("--rounds=", 0) == 0 && std::atoi(arg.c_str() + 9) > 0) {
      options.rounds = std::atoi(arg.c_str() + 9);
    } else if (arg.rfind("--per-round=", 0) == 0 && std::atoi(arg.c_str() + 12) > 1) {
      options.per_round = std::atoi(arg.c_str() + 12);
    } else {
      std::fprintf(stderr, "usage: %s [--door=P] [--doors=N] [--rounds=N] [--per-round=N]\n", argv[0]);
      return false;
    }
  }
  return true;
}

std::string CallerName(int caller) { return "BENCH CALLER " + std::to_string(caller + 1); }
std::string NodeDir(int caller) { return "node" + std::to_string(caller + 1); }
std::string DropDir(int caller) { return "drop" + std::to_string(caller + 1); }
std::string Config(int caller) { return "minvault" + std::to_string(caller + 1) + ".cfg"; }

// A bank of one record a caller, each with 5000 minutes (room for every withdrawal).
std::string Bank(int callers) {
  std::string bank(static_cast<std::size_t>(callers) * kRecordBytes, '\0');
  for (int i = 0; i < callers; ++i) {
    const std::string name = CallerName(i);
    const std::size_t at = static_cast<std::size_t>(i) * kRecordBytes;
    bank[at] = static_cast<char>(name.size());
    bank.replace(at + 1, name.size(), name);
    bank[at + 258] = static_cast<char>(0x88);
    bank[at + 259] = static_cast<char>(0x13);
  }
  return bank;
}

bool WriteAllAt(int fd, const std::string& bytes, off_t at) {
  return pwrite(fd, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size());
}

// The least one caller's crash-safe move of the bank record and doors.tmp writes.
class MinimalTransaction {
 public:
  MinimalTransaction(const std::filesystem::path& dir, int caller)
      : offset_(static_cast<off_t>(caller) * static_cast<off_t>(kRecordBytes)),
        node_(dir / NodeDir(caller)),
        bank_(open((dir / "minvault.dat").c_str(), O_RDWR | O_CLOEXEC)),
        dir_fd_(open(node_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~MinimalTransaction() {
    for (int fd : {bank_, dir_fd_}) {
      if (fd >= 0) close(fd);
    }
  }
  MinimalTransaction(const MinimalTransaction&) = delete;
  MinimalTransaction& operator=(const MinimalTransaction&) = delete;
  bool Ready() const { return bank_ >= 0 && dir_fd_ >= 0; }

  bool Run(int n) {
    std::string record(kRecordBytes, '\0');
    if (pread(bank_, record.data(), record.size(), offset_) != static_cast<ssize_t>(record.size())) return false;
    record[258] = static_cast<char>(n);
    std::string node(kNodeBytes, '\0');
    node[0] = static_cast<char>(60 + n % 2);
    const std::filesystem::path staged = node_ / ".doors.tmp.reference";
    if (!WriteAllAt(bank_, record, offset_) || fsync(bank_) != 0) return false;
    const int staged_fd = open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (staged_fd < 0) return false;
    const bool written = WriteAllAt(staged_fd, node, 0) && fsync(staged_fd) == 0;
    if (close(staged_fd) != 0 || !written) return false;
    return rename(staged.c_str(), (node_ / "doors.tmp").c_str()) == 0 && fsync(dir_fd_) == 0;
  }

 private:
  off_t offset_;
  std::filesystem::path node_;
  int bank_;
  int dir_fd_;
};

// What the door sent its caller in one transaction: after the menu key (the "Amount:"
// screen) and after the amount (the echo and the next screen).
struct Screens {
  std::string after_key;
  std::string after_amount;
};

// The caller's side of one transaction on any line: the menu key, the amount, and the
// wait for the menu again. alive() keeps whatever else must be served meanwhile; what
// the line brought goes into recorded when it is given.
bool CallerTransaction(bench::TelnetCaller& caller, char key, const std::function<bool()>& alive,
                       Screens* recorded = nullptr) {
  const auto wait_for = [&](const std::string& wanted) {
    const auto deadline = Clock::now() + std::chrono::seconds(kTimeout_s);
    while (!caller.WaitFor(wanted, 20)) {
      if (Clock::now() >= deadline || !alive()) return false;
    }
    return true;
  };
  caller.Forget();
  caller.capture = recorded != nullptr ? &recorded->after_key : nullptr;
  bool ok = caller.Send(std::string(1, key)) && wait_for("Amount:");
  caller.Forget();
  caller.capture = recorded != nullptr ? &recorded->after_amount : nullptr;
  ok = ok && caller.Send("1\r") && wait_for("Choice:");
  caller.capture = nullptr;
  return ok;
}

// One door with its caller on a telnet socket, and the door's own terminal (the
// sysop's, not drawn on by default) read so it never fills.
struct RemoteDoor {
  bench::PtyProgram door;
  std::optional<bench::TelnetCaller> caller;

  bool Start(const std::string& program, const std::string& config, const std::filesystem::path& dir) {
    const std::optional<bench::TcpPair> pair = bench::ConnectedTcpPair();
    if (!pair) return false;
    caller.emplace(pair->caller);
    // The caller's terminal is known not to be RIPscrip: no 3 s query at the start.
    // Each caller's account is DOOR.SYS's real name (the alias is one for all).
    const bool started = door.Start({program, config}, dir,
                                    {{"MINVAULT_COM1", "socket:" + std::to_string(pair->line)},
                                     {"MINVAULT_RIP", "never"},
                                     {"MINVAULT_ACCOUNT_NAME", "real"}},
                                    pair->line);
    close(pair->line);
    return started && caller->WaitFor("Choice:", kTimeout_s * 1000);
  }

  bool Transaction(char key) {
    return CallerTransaction(*caller, key, [this] { return door.Drain(0); });
  }

  // One transaction as Transaction makes it, with what the door sent kept.
  std::optional<Screens> Record(char key) {
    Screens screens;
    if (!CallerTransaction(*caller, key, [this] { return door.Drain(0); }, &screens)) return std::nullopt;
    return screens;
  }

  void Quit() {
    caller->Send("q");
    static_cast<void>(door.WaitExit(kTimeout_s));
  }
};

// The reference for one caller: a thread on the line's far end that answers as the
// door does, with the door's recorded screens, and makes the fewest durable writes
// between the amount and the next screen.
class ReferenceDoor {
 public:
  ReferenceDoor(const std::filesystem::path& dir, int caller, std::map<char, Screens> screens)
      : writes_(dir, caller), screens_(std::move(screens)) {}
  ~ReferenceDoor() { Quit(); }
  ReferenceDoor(const ReferenceDoor&) = delete;
  ReferenceDoor& operator=(const ReferenceDoor&) = delete;

  bool Start() {
    if (!writes_.Ready()) return false;
    const std::optional<bench::TcpPair> pair = bench::ConnectedTcpPair();
    if (!pair) return false;
    caller_.emplace(pair->caller);
    line_ = pair->line;
    server_ = std::thread([this] { Serve(); });
    return true;
  }

  bool Transaction(char key) {
    return CallerTransaction(*caller_, key, [] { return true; }) && !failed_;
  }

  void Quit() {
    if (caller_) caller_->HangUp();
    if (server_.joinable()) server_.join();
    if (line_ >= 0) close(line_);
    line_ = -1;
  }

  const char* Failure() const { return failure_; }

 private:
  bool Send(const std::string& bytes) { return write(line_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()); }

  // Key, screen; amount up to Enter, the writes, screen; until the caller hangs up.
  void Serve() {
    char buffer[256];
    for (int n = 0;; ++n) {
      ssize_t got = read(line_, buffer, sizeof buffer);
      if (got <= 0) return;
      const auto screens = screens_.find(buffer[0]);
      if (screens == screens_.end() || !Send(screens->second.after_key)) return Fail("the reference line broke");
      do {
        got = read(line_, buffer, sizeof buffer);
        if (got <= 0) return;
      } while (std::memchr(buffer, '\r', static_cast<std::size_t>(got)) == nullptr);
      if (!writes_.Run(n)) return Fail(std::strerror(errno));
      if (!Send(screens->second.after_amount)) return Fail("the reference line broke");
    }
  }

  void Fail(const char* why) {
    failure_ = why;
    failed_ = true;
    shutdown(line_, SHUT_RDWR);  // the caller's wait ends at once
  }

  MinimalTransaction writes_;
  std::map<char, Screens> screens_;
  std::optional<bench::TelnetCaller> caller_;
  int line_ = -1;
  std::thread server_;
  std::atomic<bool> failed_{false};
  const char* failure_ = "";
};

// Runs work(worker) on `workers` threads started beforehand; the time is taken from
// the moment all of them are ready until the last is done. False when one failed.
bool TimedTogether(int workers, const std::function<bool(int)>& work, double& elapsed_us) {
  std::barrier ready(workers + 1);
  std::vector<char> ok(static_cast<std::size_t>(workers), 0);
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(workers));
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      ready.arrive_and_wait();
      ok[static_cast<std::size_t>(w)] = work(w) ? 1 : 0;
    });
  }
  ready.arrive_and_wait();
  const auto started = Clock::now();
  for (std::thread& thread : threads) thread.join();
  elapsed_us = bench::MicrosSince(started);
  return std::all_of(ok.begin(), ok.end(), [](char one) { return one != 0; });
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) return 2;
  if (options.door.empty()) {
    std::fprintf(stderr, "bench_transaction_rate: no door (--door or MINVAULT_BIN)\n");
    return 2;
  }
  const int n = options.doors;
  bench::DoorScratch scratch;
  bool ready = scratch.Ready() && scratch.Write("minvault.dat", Bank(n));
  std::string node(kNodeBytes, '\0');
  node[0] = 60;
  for (int i = 0; ready && i < n; ++i) {
    std::error_code error;
    std::filesystem::create_directories(scratch.Path() / NodeDir(i), error);
    std::filesystem::create_directories(scratch.Path() / DropDir(i), error);
    ready = !error &&
            scratch.Write(Config(i), bench::CrlfLines({"GAP", DropDir(i) + "\\", "Bench BBS", "Bench Sysop", "0",
                                                       NodeDir(i) + "\\", "30000"})) &&
            scratch.Write(DropDir(i) + "/DOOR.SYS", bench::DoorSys("COM1:", CallerName(i))) &&
            scratch.Write(NodeDir(i) + "/doors.tmp", node);
  }
  if (!ready) {
    std::fprintf(stderr, "bench_transaction_rate: cannot set up the scratch directory\n");
    return 1;
  }

  std::vector<std::unique_ptr<RemoteDoor>> doors;
  std::vector<std::unique_ptr<ReferenceDoor>> references;
  for (int i = 0; i < n; ++i) {
    doors.push_back(std::make_unique<RemoteDoor>());
    if (!doors.back()->Start(options.door, Config(i), scratch.Path())) {
      std::fprintf(stderr, "bench_transaction_rate: door %d did not reach its menu\n", i + 1);
      return 1;
    }
    // A withdrawal and a deposit, untimed: what the door sends for each is what its
    // reference sends.
    std::map<char, Screens> screens;
    for (const char key : {'1', '2'}) {
      std::optional<Screens> recorded = doors.back()->Record(key);
      if (!recorded) {
        std::fprintf(stderr, "bench_transaction_rate: door %d did not come back from a transaction\n", i + 1);
        return 1;
      }
      screens[key] = std::move(*recorded);
    }
    references.push_back(std::make_unique<ReferenceDoor>(scratch.Path(), i, std::move(screens)));
    if (!references.back()->Start()) {
      std::fprintf(stderr, "bench_transaction_rate: the reference cannot open its files or its line\n");
      return 1;
    }
  }

  const int per_round = options.per_round;
  const double transactions = static_cast<double>(n) * per_round;
  const auto door_phase = [&](int w) {
    for (int t = 0; t < per_round; ++t) {
      if (!doors[static_cast<std::size_t>(w)]->Transaction(t % 2 == 0 ? '1' : '2')) return false;
    }
    return true;
  };
  const auto reference_phase = [&](int w) {
    for (int t = 0; t < per_round; ++t) {
      if (!references[static_cast<std::size_t>(w)]->Transaction(t % 2 == 0 ? '1' : '2')) return false;
    }
    return true;
  };

  bench::Rounds rounds;
  for (int round = 0; round < options.rounds; ++round) {
    double door_us = 0;
    double reference_us = 0;
    for (int half = 0; half < 2; ++half) {
      const bool door_now = (half == 0) == (round % 2 == 0);
      if (door_now) {
        if (!TimedTogether(n, door_phase, door_us)) {
          std::fprintf(stderr, "bench_transaction_rate: a door transaction did not come back\n");
          return 1;
        }
      } else {
        if (!TimedTogether(n, reference_phase, reference_us)) {
          for (const auto& reference : references) {
            if (*reference->Failure() != '\0') std::fprintf(stderr, "bench_transaction_rate: %s\n", reference->Failure());
          }
          std::fprintf(stderr, "bench_transaction_rate: a reference transaction did not come back\n");
          return 1;
        }
      }
    }
    rounds.Add(door_us / transactions, reference_us / transactions);
  }
  for (auto& door : doors) door->Quit();
  for (auto& reference : references) reference->Quit();

  const double door_us = bench::Percentile(rounds.subject, 0.5);
  const double reference_us = bench::Percentile(rounds.reference, 0.5);
  std::printf("%d door%s at once: %.0f transactions/s, the same exchange with the fewest durable writes: %.0f/s "
              "(medians of %d rounds of %d each)\n",
              n, n == 1 ? "" : "s", 1e6 / door_us, 1e6 / reference_us, options.rounds, per_round);
  bench::PrintRounds("transaction_" + std::to_string(n), rounds, "us");
  return 0;
}
