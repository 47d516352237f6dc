// Helpers for benchmarks that run the real programs as child processes: a program on a
// pseudo-terminal whose output is searched for texts, a scratch directory set up as a
// BBS leaves it for the door, and a minimal telnet caller on a TCP socket. Every wait
// has a time-out; nothing here sleeps for a fixed time.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double MicrosSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

// Output of a program with escape sequences left out, so texts can be looked for.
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
  // A search for the text of the search before looks only at what arrived since (and
  // the few characters before it that a match may start in), so a reader that asks
  // after every read does work in proportion to the text, not to its square.
  bool Contains(const std::string& wanted) const {
    std::size_t start = from_;
    if (wanted == last_wanted_ && searched_ > from_ + wanted.size()) start = searched_ - wanted.size();
    last_wanted_ = wanted;
    searched_ = text_.size();
    if (text_.find(wanted, start) != std::string::npos) {
      searched_ = start;  // asked again, it is found again
      return true;
    }
    return false;
  }
  // Later searches look only at what arrives from now on.
  void Forget() { from_ = text_.size(); }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  std::size_t from_ = 0;
  mutable std::size_t searched_ = 0;  // where the search for last_wanted_ ended
  mutable std::string last_wanted_;
  bool in_escape_ = false;
  int escape_length_ = 0;
};

struct ExitResult {
  int code = -1;      // exit code, or 128 + signal
  long max_rss_kb = 0;  // peak resident set of the child
};

// One program on a pseudo-terminal of 80 x 25, as a BBS node's screen.
class PtyProgram {
 public:
  PtyProgram() = default;
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  ~PtyProgram() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  // env holds settings added to the bench's own environment; inherit_fd, when not -1,
  // stays open in the program (a caller's socket handed over as a BBS does).
  bool Start(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
             const std::vector<std::pair<std::string, std::string>>& env = {}, int inherit_fd = -1) {
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) {
      std::perror("forkpty");
      return false;
    }
    if (pid_ == 0) {
      if (chdir(cwd.c_str()) != 0) _exit(127);
      setenv("TERM", "xterm", 1);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      if (inherit_fd >= 0 && fcntl(inherit_fd, F_SETFD, 0) != 0) _exit(127);
      execv(args[0], args.data());
      _exit(127);
    }
    return true;
  }

  // Reads what the program writes for up to timeout_ms; false once the terminal closed.
  bool Drain(int timeout_ms) {
    pollfd pfd{master_, POLLIN, 0};
    const int ready = poll(&pfd, 1, timeout_ms);
    if (ready <= 0) return true;
    char buffer[4096];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output.Add(buffer, static_cast<std::size_t>(n));
    if (capture != nullptr) capture->append(buffer, static_cast<std::size_t>(n));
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

  // utime + stime of every thread of the program so far, in seconds.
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
    for (int index = 3; fields >> field; ++index) {  // field 3 is the state
      if (index == 14) utime = std::stoull(field);
      if (index == 15) {
        const unsigned long long stime = std::stoull(field);
        return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
      }
    }
    return std::nullopt;
  }

  // Waits for the program to end, reading its output meanwhile; the exit code and the
  // peak memory come from wait4.
  std::optional<ExitResult> WaitExit(int timeout_s) {
    const auto deadline = Clock::now() + std::chrono::seconds(timeout_s);
    bool open = true;
    while (Clock::now() < deadline) {
      int status = 0;
      rusage usage{};
      const pid_t done = wait4(pid_, &status, WNOHANG, &usage);
      if (done == pid_) {
        ended_ = true;
        ExitResult result;
        result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.max_rss_kb = usage.ru_maxrss;
        return result;
      }
      if (open) {
        open = Drain(20);
      } else {
        // The terminal is closed and the program is on its way out.
        pollfd none{-1, 0, 0};
        poll(&none, 0, 5);
      }
    }
    return std::nullopt;
  }

  pid_t Pid() const { return pid_; }

  OutputText output;
  // When set, every byte read from the program is added to it as it came.
  std::string* capture = nullptr;

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  bool ended_ = false;
};

inline bool WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

inline std::string CrlfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text.append(line);
    text.append("\r\n");
  }
  return text;
}

// A DOOR.SYS of 38 lines with the fields the door reads; "COM0:" is a local call.
inline std::string DoorSys(const std::string& com_line, const std::string& name) {
  const std::vector<std::pair<int, std::string>> fields = {
      {1, com_line}, {2, "38400"}, {4, "1"},   {10, name}, {11, "SPRINGFIELD, IL"}, {12, "217-555-0101"},
      {15, "50"},    {19, "60"},   {20, "GR"}, {36, "BENCHY"}, {38, "Y"}};
  std::string text;
  for (int line = 1; line <= 38; ++line) {
    const auto field = std::find_if(fields.begin(), fields.end(), [line](const auto& f) { return f.first == line; });
    text.append(field == fields.end() ? std::string("X") : field->second);
    text.append("\r\n");
  }
  return text;
}

// A bank of `records` callers named "CALLER NUMBER <i>", in the 260-byte record layout.
inline std::string BankFile(int records) {
  constexpr std::size_t kRecordBytes = 260;
  std::string bytes(static_cast<std::size_t>(records) * kRecordBytes, '\0');
  for (int i = 0; i < records; ++i) {
    const std::string name = "CALLER NUMBER " + std::to_string(i);
    const std::size_t at = static_cast<std::size_t>(i) * kRecordBytes;
    bytes[at] = static_cast<char>(name.size());
    bytes.replace(at + 1, name.size(), name);
    bytes[at + 258] = static_cast<char>(i % 100);
  }
  return bytes;
}

// A scratch directory as a GAP BBS leaves it for the door on node 1; removed at the end.
class DoorScratch {
 public:
  DoorScratch() {
    char name[] = "/tmp/minvault-bench-XXXXXX";
    if (mkdtemp(name) == nullptr) {
      std::perror("mkdtemp");
      return;
    }
    path_ = name;
    std::error_code error;
    std::filesystem::create_directories(path_ / "node1", error);
    std::string node(42, '\0');
    node[0] = 60;  // 60 minutes
    ready_ = !error &&
             WriteFile(path_ / "minvault.cfg",
                       CrlfLines({"GAP", ".\\", "Bench BBS", "Bench Sysop", "0", "node1\\", "30"})) &&
             WriteFile(path_ / "node1" / "doors.tmp", node);
  }
  ~DoorScratch() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  DoorScratch(const DoorScratch&) = delete;
  DoorScratch& operator=(const DoorScratch&) = delete;

  bool Ready() const { return ready_; }
  const std::filesystem::path& Path() const { return path_; }
  bool Write(const std::string& name, const std::string& bytes) {
    ready_ = ready_ && WriteFile(path_ / name, bytes);
    return ready_;
  }

 private:
  std::filesystem::path path_;
  bool ready_ = false;
};

// A connected pair of TCP sockets on 127.0.0.1: caller's end and the BBS's end.
struct TcpPair {
  int caller = -1;
  int line = -1;
};

inline std::optional<TcpPair> ConnectedTcpPair() {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  TcpPair pair;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(listener, 1) == 0 &&
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    pair.caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (pair.caller >= 0 && connect(pair.caller, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      pair.line = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
  }
  close(listener);
  if (pair.caller < 0 || pair.line < 0) {
    if (pair.caller >= 0) close(pair.caller);
    if (pair.line >= 0) close(pair.line);
    return std::nullopt;
  }
  // A caller's terminal sends each key at once.
  const int one = 1;
  setsockopt(pair.caller, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return pair;
}

// The caller's end of a telnet line: data bytes with commands taken out, the door's
// option offers answered (yes to ECHO and SUPPRESS-GO-AHEAD, no to the rest).
class TelnetCaller {
 public:
  explicit TelnetCaller(int fd) : fd_(fd) {}
  ~TelnetCaller() {
    if (fd_ >= 0) close(fd_);
  }
  TelnetCaller(const TelnetCaller&) = delete;
  TelnetCaller& operator=(const TelnetCaller&) = delete;

  void HangUp() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  // Reads what arrives within timeout_ms; false once the line closed.
  bool Pump(int timeout_ms) {
    if (fd_ < 0) return false;
    pollfd pfd{fd_, POLLIN, 0};
    if (poll(&pfd, 1, timeout_ms) <= 0) return true;
    unsigned char buffer[4096];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n; ++i) Feed(buffer[i]);
    if (capture != nullptr) capture->append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
    return true;
  }

  // Waits until the data since the last Forget holds wanted (escape sequences left out).
  bool WaitFor(const std::string& wanted, int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!data_.Contains(wanted)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || !Pump(static_cast<int>(left))) return data_.Contains(wanted);
    }
    return true;
  }

  void Forget() { data_.Forget(); }

  // When set, every byte read from the line is added to it as it came.
  std::string* capture = nullptr;

  bool Send(const std::string& keys) {
    return fd_ >= 0 && write(fd_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
  }

 private:
  enum class State { Data, Command, Option, Sub, SubIac };
  static constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                                 kSe = 240, kEcho = 1, kSga = 3;

  void AddData(unsigned char byte) {
    const char c = static_cast<char>(byte);
    data_.Add(&c, 1);
  }

  void Feed(unsigned char byte) {
    switch (state_) {
      case State::Data:
        if (byte == kIac) {
          state_ = State::Command;
        } else {
          AddData(byte);
        }
        break;
      case State::Command:
        if (byte == kIac) {
          AddData(byte);
          state_ = State::Data;
        } else if (byte == kWill || byte == kWont || byte == kDo || byte == kDont) {
          verb_ = byte;
          state_ = State::Option;
        } else {
          state_ = byte == kSb ? State::Sub : State::Data;
        }
        break;
      case State::Option: {
        unsigned char reply[3] = {kIac, 0, byte};
        if (verb_ == kWill) reply[1] = (byte == kEcho || byte == kSga) ? kDo : kDont;
        if (verb_ == kDo) reply[1] = byte == kSga ? kWill : kWont;
        if (reply[1] != 0 && write(fd_, reply, sizeof reply) != static_cast<ssize_t>(sizeof reply)) {
          std::perror("telnet reply");
        }
        state_ = State::Data;
        break;
      }
      case State::Sub:
        if (byte == kIac) state_ = State::SubIac;
        break;
      case State::SubIac:
        state_ = byte == kSe ? State::Data : State::Sub;
        break;
    }
  }

  int fd_;
  State state_ = State::Data;
  unsigned char verb_ = 0;
  OutputText data_;
};

}  // namespace bench
