// How much processor time a door waiting at its menu costs: starts the real door in a
// local session on a pseudo-terminal in a scratch directory, waits for the menu, then
// measures the door's processor time over a wall-clock interval against the goal of
// 1% of one core.
//
//   bench_door_idle [--seconds=N] [path/to/minvault]     (default: $MINVAULT_BIN, 60 s)
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kGoalPercent = 1.0;
constexpr int kStartTimeout_s = 30;
// The door ends itself after three idle minutes; a key that is no menu choice only
// repeats the prompt and starts the idle count afresh.
constexpr int kKeepAlive_s = 50;

struct Options {
  std::string door;
  int seconds = 60;
};

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  if (const char* env = std::getenv("MINVAULT_BIN")) options.door = env;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--seconds=", 0) == 0) {
      options.seconds = std::atoi(arg.c_str() + 10);
      if (options.seconds < 1) return std::nullopt;
    } else if (arg.rfind("--", 0) == 0) {
      return std::nullopt;
    } else {
      options.door = arg;
    }
  }
  if (options.door.empty()) return std::nullopt;
  // The door runs in the scratch directory, so a relative path is taken from here.
  options.door = std::filesystem::absolute(options.door).string();
  return options;
}

// Output of the door with escape sequences left out, so texts can be looked for.
class OutputText {
 public:
  void Add(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      const char c = data[i];
      if (in_escape_) {
        // CSI sequences end at a final byte from '@' to '~'; a short ESC x pair at x.
        if (escape_length_++ == 0 && c != '[') {
          in_escape_ = false;
        } else if (escape_length_ > 1 && c >= '@' && c <= '~') {
          in_escape_ = false;
        }
        continue;
      }
      if (c == '\x1b') {
        in_escape_ = true;
        escape_length_ = 0;
        continue;
      }
      text_.push_back(c);
    }
  }
  bool Contains(const std::string& wanted) const { return text_.find(wanted) != std::string::npos; }
  void Clear() { text_.clear(); }

 private:
  std::string text_;
  bool in_escape_ = false;
  int escape_length_ = 0;
};

class DoorOnPty {
 public:
  bool Start(const std::string& door, const std::filesystem::path& cwd) {
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) {
      std::perror("forkpty");
      return false;
    }
    if (pid_ == 0) {
      if (chdir(cwd.c_str()) != 0) _exit(127);
      setenv("TERM", "xterm", 1);
      execl(door.c_str(), door.c_str(), "minvault.cfg", "/L", static_cast<char*>(nullptr));
      _exit(127);
    }
    return true;
  }

  ~DoorOnPty() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  // Reads what the door writes for up to timeout_ms; false once the terminal closed.
  bool Drain(int timeout_ms) {
    pollfd pfd{master_, POLLIN, 0};
    const int ready = poll(&pfd, 1, timeout_ms);
    if (ready <= 0) return true;
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output.Add(buffer, static_cast<std::size_t>(n));
    return true;
  }

  bool WaitFor(const std::string& wanted, int timeout_s) {
    const auto deadline = Clock::now() + std::chrono::seconds(timeout_s);
    while (!output.Contains(wanted)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || !Drain(static_cast<int>(left))) return output.Contains(wanted);
    }
    return true;
  }

  bool Send(const std::string& keys) {
    return write(master_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
  }

  // utime + stime of every thread of the door, in seconds.
  std::optional<double> ProcessorSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    // The command name in parentheses may hold blanks; fields count from after it.
    const std::string::size_type close_paren = line.rfind(')');
    if (close_paren == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close_paren + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    for (int index = 3; fields >> field; ++index) {  // field 3 is the state
      if (index == 14) utime = std::stoull(field);
      if (index == 15) {
        stime = std::stoull(field);
        return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
      }
    }
    return std::nullopt;
  }

  std::optional<int> WaitExit(int timeout_s) {
    const auto deadline = Clock::now() + std::chrono::seconds(timeout_s);
    while (Clock::now() < deadline) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (!Drain(100)) {
        // The terminal closed: the door is ending.
        if (waitpid(pid_, &status, 0) == pid_) {
          ended_ = true;
          return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
      }
    }
    return std::nullopt;
  }

  OutputText output;

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  bool ended_ = false;
};

bool WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

bool MakeScratch(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir / "node1", error);
  if (error) return false;
  const std::string config =
      "GAP\r\n.\\\r\nBench BBS\r\nBench Sysop\r\n0\r\nnode1\\\r\n30\r\n";
  std::string node(42, '\0');
  node[0] = 60;  // 60 minutes
  return WriteFile(dir / "minvault.cfg", config) && WriteFile(dir / "node1" / "doors.tmp", node);
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: %s [--seconds=N] [path/to/minvault]  (or set MINVAULT_BIN)\n", argv[0]);
    return 2;
  }

  char name[] = "/tmp/minvault-bench-idle-XXXXXX";
  if (mkdtemp(name) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path scratch = name;
  int result = 1;
  {
    DoorOnPty door;
    if (!MakeScratch(scratch) || !door.Start(options->door, scratch)) {
      std::fprintf(stderr, "cannot set up the door in %s\n", name);
    } else if (!door.WaitFor("enter your name:", kStartTimeout_s) || !door.Send("Bench Caller\r") ||
               !door.WaitFor("Choice:", kStartTimeout_s)) {
      std::fprintf(stderr, "the door did not reach its menu within %d s\n", kStartTimeout_s);
    } else {
      const std::optional<double> cpu_before = door.ProcessorSeconds();
      const auto wall_before = Clock::now();
      const auto end = wall_before + std::chrono::seconds(options->seconds);
      auto next_keep_alive = wall_before + std::chrono::seconds(kKeepAlive_s);
      bool alive = true;
      while (alive && Clock::now() < end) {
        if (Clock::now() >= next_keep_alive) {
          alive = door.Send("x");
          next_keep_alive += std::chrono::seconds(kKeepAlive_s);
        }
        const auto until = std::min(end, next_keep_alive);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        alive = alive && door.Drain(static_cast<int>(std::max<long long>(left, 1)));
      }
      const std::optional<double> cpu_after = door.ProcessorSeconds();
      const double wall_s = std::chrono::duration<double>(Clock::now() - wall_before).count();
      if (!alive || !cpu_before || !cpu_after) {
        std::fprintf(stderr, "the door ended during the measurement\n");
      } else {
        const double percent = (*cpu_after - *cpu_before) / wall_s * 100.0;
        std::printf("door idle at its menu: %.3f%% of one core over %.1f s (goal: below %.1f%%) %s\n", percent,
                    wall_s, kGoalPercent, percent < kGoalPercent ? "MET" : "NOT MET");
        // For scripts: one line each, name, value, unit.
        std::printf("RESULT local_idle_cpu %.4f percent\n", percent);
        std::printf("RESULT local_idle_wall %.1f s\n", wall_s);
        result = percent < kGoalPercent ? 0 : 1;
      }
      door.Send("q");
      door.WaitExit(kStartTimeout_s);
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return result;
}
