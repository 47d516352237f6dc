// The real door and editor as a BBS runs them, measured from outside:
//   startup      time from start to the first menu of a local session on a pty, next to
//                the time a minimal program takes to print its first line on a pty;
//   memory       peak resident memory of a door session and of an editor session on a
//                full bank, next to a minimal program's;
//   remote-idle  processor time of a door waiting at its menu for a telnet caller;
//   telnet-echo  time from a caller's key to its echo, door on a telnet line over TCP
//                next to a minimal echo process over the same kind of socket, in
//                rounds of keys to each;
//   screen       time to redraw a menu with a 344 KB ANSI screen for a telnet caller,
//                next to a plain sender writing the same bytes to a TCP socket in 4 KiB
//                writes, and for a caller on the door's standard output (a
//                pseudo-terminal), next to a plain sender writing them to a
//                pseudo-terminal; both senders run before the measurement starts and
//                their bytes are read by the code that reads the door's, in rounds of
//                one redraw and one send.
// Where a figure has a reference, each round measures both, in turn first.
// Every figure ends in a line "RESULT name value unit" for scripts.
//
//   bench_door_session MODE [--door=P] [--editor=P] [--minimal=P] [--runs=N]
//                           [--seconds=N] [--keys=N]
// The programs default to $MINVAULT_BIN, $MVEDIT_BIN and bench_minimal_line next to
// this program.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "BenchProcess.h"
#include "Rounds.h"

namespace {

using bench::Clock;

constexpr int kTimeout_s = 30;
constexpr int kEchoTimeout_ms = 5000;
// The door ends itself after three idle minutes; a key that is no menu choice only
// repeats the prompt and starts the idle count afresh.
constexpr int kKeepAlive_s = 50;
constexpr int kSmallBank = 1000;
constexpr int kFullBank = 32767;

struct Options {
  std::string mode;
  std::string door;
  std::string editor;
  std::string minimal;
  int runs = 20;
  int seconds = 60;
  int keys = 1000;
};

std::string Absolute(const std::string& path) {
  return path.empty() ? path : std::filesystem::absolute(path).string();
}

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  if (const char* env = std::getenv("MINVAULT_BIN")) options.door = env;
  if (const char* env = std::getenv("MVEDIT_BIN")) options.editor = env;
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) options.minimal = (self.parent_path() / "bench_minimal_line").string();
  const auto number = [](const std::string& arg, std::size_t at) { return std::atoi(arg.c_str() + at); };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--door=", 0) == 0) {
      options.door = arg.substr(7);
    } else if (arg.rfind("--editor=", 0) == 0) {
      options.editor = arg.substr(9);
    } else if (arg.rfind("--minimal=", 0) == 0) {
      options.minimal = arg.substr(10);
    } else if (arg.rfind("--runs=", 0) == 0) {
      options.runs = number(arg, 7);
    } else if (arg.rfind("--seconds=", 0) == 0) {
      options.seconds = number(arg, 10);
    } else if (arg.rfind("--keys=", 0) == 0) {
      options.keys = number(arg, 7);
    } else if (arg.rfind("--", 0) != 0 && options.mode.empty()) {
      options.mode = arg;
    } else {
      return std::nullopt;
    }
  }
  if (options.runs < 1 || options.seconds < 1 || options.keys < 1) return std::nullopt;
  if (options.mode != "startup" && options.mode != "memory" && options.mode != "remote-idle" &&
      options.mode != "telnet-echo" && options.mode != "screen") {
    return std::nullopt;
  }
  // The programs run in scratch directories, so relative paths are taken from here.
  options.door = Absolute(options.door);
  options.editor = Absolute(options.editor);
  options.minimal = Absolute(options.minimal);
  const bool needs_editor = options.mode == "memory";
  if (options.door.empty() || (needs_editor && options.editor.empty())) return std::nullopt;
  return options;
}

bool Fail(const std::string& what) {
  std::fprintf(stderr, "bench_door_session: %s\n", what.c_str());
  return false;
}

// A local session (DOOR.SYS naming COM0:, the door's terminal the sysop's by the
// setting) goes straight to the menu.
const std::vector<std::pair<std::string, std::string>> kLocalConsole = {{"MINVAULT_SYSOP_CONSOLE", "1"}};

bool SetUpLocalSession(bench::DoorScratch& scratch) {
  return scratch.Ready() && scratch.Write("DOOR.SYS", bench::DoorSys("COM0:", "BENCH CALLER")) &&
         scratch.Write("minvault.dat", bench::BankFile(kSmallBank));
}

bool QuitDoor(bench::PtyProgram& door, const std::string& quit_key, std::optional<bench::ExitResult>& result) {
  if (!door.Send(quit_key)) return Fail("cannot send the quit key");
  result = door.WaitExit(kTimeout_s);
  if (!result) return Fail("the door did not end after its quit key");
  if (result->code != 0) return Fail("the door ended with code " + std::to_string(result->code));
  return true;
}

// Microseconds from start to the first menu; the door is quit again afterwards.
std::optional<double> DoorToMenu(const Options& options) {
  bench::DoorScratch scratch;
  if (!SetUpLocalSession(scratch)) return std::nullopt;
  bench::PtyProgram door;
  const auto start = Clock::now();
  if (!door.Start({options.door, "minvault.cfg"}, scratch.Path(), kLocalConsole)) return std::nullopt;
  if (!door.WaitFor("Choice:", kTimeout_s)) {
    Fail("the door did not reach its menu; it showed:\n" + door.output.Text());
    return std::nullopt;
  }
  const double micros = bench::MicrosSince(start);
  std::optional<bench::ExitResult> result;
  if (!QuitDoor(door, "q", result)) return std::nullopt;
  return micros;
}

// Microseconds from start to the minimal program's line; it ends on Enter.
std::optional<double> MinimalToLine(const Options& options, long* max_rss_kb = nullptr) {
  bench::PtyProgram minimal;
  const auto start = Clock::now();
  if (!minimal.Start({options.minimal}, std::filesystem::current_path())) return std::nullopt;
  if (!minimal.WaitFor("ready", kTimeout_s)) {
    Fail("the minimal program " + options.minimal + " did not print its line");
    return std::nullopt;
  }
  const double micros = bench::MicrosSince(start);
  if (!minimal.Send("\r")) return std::nullopt;
  const std::optional<bench::ExitResult> result = minimal.WaitExit(kTimeout_s);
  if (!result || result->code != 0) {
    Fail("the minimal program did not end cleanly");
    return std::nullopt;
  }
  if (max_rss_kb != nullptr) *max_rss_kb = result->max_rss_kb;
  return micros;
}

bool Startup(const Options& options) {
  // One unmeasured run of each first, so both start from a warm page cache.
  if (!DoorToMenu(options) || !MinimalToLine(options)) return false;
  bench::Rounds rounds;
  for (int run = 0; run < options.runs; ++run) {
    std::optional<double> door;
    std::optional<double> minimal;
    if (run % 2 == 0) {
      door = DoorToMenu(options);
      minimal = door ? MinimalToLine(options) : std::nullopt;
    } else {
      minimal = MinimalToLine(options);
      door = minimal ? DoorToMenu(options) : std::nullopt;
    }
    if (!door || !minimal) return false;
    rounds.Add(*door / 1000.0, *minimal / 1000.0);
  }
  std::printf("start-up on a pty, %d rounds:\n", options.runs);
  std::printf("  door to its first menu (local session)   %8.2f ms (median)\n", bench::Percentile(rounds.subject, 0.5));
  std::printf("  minimal program to its first line        %8.2f ms\n", bench::Percentile(rounds.reference, 0.5));
  bench::PrintRounds("startup", rounds, "ms");
  return true;
}

// A local session at the menu: deposit 10, withdraw 4, quit.
std::optional<long> DoorSessionPeak(const Options& options) {
  bench::DoorScratch scratch;
  if (!SetUpLocalSession(scratch)) return std::nullopt;
  bench::PtyProgram door;
  if (!door.Start({options.door, "minvault.cfg"}, scratch.Path(), kLocalConsole)) return std::nullopt;
  const auto step = [&door](const std::string& wanted, const std::string& keys) {
    if (!door.WaitFor(wanted, kTimeout_s)) return Fail("the door did not show \"" + wanted + "\"");
    door.output.Forget();
    return door.Send(keys);
  };
  if (!step("Choice:", "2") || !step("Amount:", "10\r") || !step("Choice:", "1") ||
      !step("Amount:", "4\r") || !step("Choice:", "")) {
    return std::nullopt;
  }
  std::optional<bench::ExitResult> result;
  if (!QuitDoor(door, "q", result)) return std::nullopt;
  return result->max_rss_kb;
}

// The editor on a full bank: pages forward, searches a name near the end, quits.
std::optional<long> EditorSessionPeak(const Options& options) {
  bench::DoorScratch scratch;
  if (!scratch.Ready() || !scratch.Write("minvault.dat", bench::BankFile(kFullBank))) return std::nullopt;
  bench::PtyProgram editor;
  if (!editor.Start({options.editor, "minvault.cfg"}, scratch.Path())) return std::nullopt;
  if (!editor.WaitFor("<Q>uit", kTimeout_s)) {
    Fail("the editor did not show its command line");
    return std::nullopt;
  }
  // Keys typed ahead are taken in order; the boxes below are new text on the screen.
  if (!editor.Send(std::string(20, 'n') + "s") || !editor.WaitFor("Search for String", kTimeout_s) ||
      !editor.Send("32000\r") || !editor.WaitFor("Do you mean", kTimeout_s) || !editor.Send("y")) {
    Fail("the editor's search did not go through");
    return std::nullopt;
  }
  if (!editor.Send("q")) return std::nullopt;
  const std::optional<bench::ExitResult> result = editor.WaitExit(kTimeout_s);
  if (!result || result->code != 0) {
    Fail("the editor did not end cleanly");
    return std::nullopt;
  }
  return result->max_rss_kb;
}

bool Memory(const Options& options) {
  const std::optional<long> door_kb = DoorSessionPeak(options);
  const std::optional<long> editor_kb = EditorSessionPeak(options);
  long minimal_kb = 0;
  if (!door_kb || !editor_kb || !MinimalToLine(options, &minimal_kb)) return false;
  std::printf("peak resident memory (wait4):\n");
  std::printf("  door, local session with deposit and withdrawal   %7ld KiB\n", *door_kb);
  std::printf("  editor, paging and searching a %d-record bank  %7ld KiB\n", kFullBank, *editor_kb);
  std::printf("  minimal C++ program printing a line               %7ld KiB\n", minimal_kb);
  std::printf("RESULT memory_door_peak %ld KiB\n", *door_kb);
  std::printf("RESULT memory_editor_peak %ld KiB\n", *editor_kb);
  std::printf("RESULT memory_minimal_peak %ld KiB\n", minimal_kb);
  return true;
}

// The door for a remote caller: DOOR.SYS names COM1, and COM1 is the telnet socket the
// bench hands over, as a BBS hands over an answered call.
struct RemoteDoor {
  bench::DoorScratch scratch;
  bench::PtyProgram door;
  std::optional<bench::TelnetCaller> caller;

  bool Start(const Options& options) {
    if (!scratch.Ready() || !scratch.Write("DOOR.SYS", bench::DoorSys("COM1:", "BENCH CALLER")) ||
        !scratch.Write("minvault.dat", bench::BankFile(kSmallBank))) {
      return Fail("cannot set up the scratch directory");
    }
    const std::optional<bench::TcpPair> pair = bench::ConnectedTcpPair();
    if (!pair) return Fail("cannot make a TCP connection on 127.0.0.1");
    caller.emplace(pair->caller);
    const bool started = door.Start({options.door, "minvault.cfg"}, scratch.Path(),
                                    {{"MINVAULT_COM1", "socket:" + std::to_string(pair->line)}}, pair->line);
    close(pair->line);
    if (!started) return Fail("cannot start the door");
    return AwaitMenu();
  }

  bool AwaitMenu() {
    const auto deadline = Clock::now() + std::chrono::seconds(kTimeout_s);
    while (Clock::now() < deadline) {
      if (caller->WaitFor("Choice:", 50)) return true;
      door.Drain(0);  // the sysop's screen must not fill the pty and stall the door
    }
    return Fail("the caller did not see the menu");
  }

  // Reads the caller's line and the sysop's screen for about timeout_ms.
  bool Pump(int timeout_ms) {
    const bool line_open = caller->Pump(timeout_ms);
    return door.Drain(0) && line_open;
  }

  bool Quit() {
    caller->Forget();
    if (!caller->Send("q")) return Fail("cannot send the quit key");
    std::optional<bench::ExitResult> result = door.WaitExit(kTimeout_s);
    if (!result) return Fail("the door did not end after its quit key");
    if (result->code != 0) return Fail("the door ended with code " + std::to_string(result->code));
    return true;
  }
};

bool RemoteIdle(const Options& options) {
  RemoteDoor remote;
  if (!remote.Start(options)) return false;
  const std::optional<double> cpu_before = remote.door.ProcessorSeconds();
  const auto wall_before = Clock::now();
  const auto end = wall_before + std::chrono::seconds(options.seconds);
  auto next_keep_alive = wall_before + std::chrono::seconds(kKeepAlive_s);
  bool alive = cpu_before.has_value();
  while (alive && Clock::now() < end) {
    if (Clock::now() >= next_keep_alive) {
      alive = remote.caller->Send("x");
      next_keep_alive += std::chrono::seconds(kKeepAlive_s);
    }
    const auto until = std::min(end, next_keep_alive);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    alive = alive && remote.Pump(static_cast<int>(std::clamp<long long>(left, 1, 1000)));
  }
  const std::optional<double> cpu_after = remote.door.ProcessorSeconds();
  const double wall_s = std::chrono::duration<double>(Clock::now() - wall_before).count();
  if (!alive || !cpu_after) return Fail("the door ended during the measurement");
  const double percent = (*cpu_after - *cpu_before) / wall_s * 100.0;
  std::printf("door idle at its menu for a telnet caller: %.3f%% of one core over %.1f s\n", percent, wall_s);
  std::printf("RESULT remote_idle_cpu %.4f percent\n", percent);
  std::printf("RESULT remote_idle_wall %.1f s\n", wall_s);
  return remote.Quit();
}

// Each key: a digit, then a backspace, so the line never grows; the time runs from the
// key's send to the arrival of its echo (the digit; the backspace). Keys are numbered
// from `first` on, so rounds of keys go on with the pattern.
std::optional<std::vector<double>> TimeEchoes(bench::TelnetCaller& caller, int first, int keys,
                                              bench::PtyProgram* sysop_screen) {
  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(keys));
  for (int i = first; i < first + keys; ++i) {
    const std::string key = (i % 2 == 0) ? std::string(1, static_cast<char>('1' + (i / 2) % 9)) : "\b";
    caller.Forget();
    const auto sent = Clock::now();
    if (!caller.Send(key) || !caller.WaitFor(key, kEchoTimeout_ms)) {
      Fail("no echo of key " + std::to_string(i));
      return std::nullopt;
    }
    micros.push_back(bench::MicrosSince(sent));
    if (sysop_screen != nullptr) sysop_screen->Drain(0);
  }
  return micros;
}

// A minimal echo: a child process, started before the measurement, that writes back
// every byte it reads on its end of a TCP connection.
class LoopbackEcho {
 public:
  bool Start() {
    const std::optional<bench::TcpPair> pair = bench::ConnectedTcpPair();
    if (!pair) return Fail("cannot make a TCP connection on 127.0.0.1");
    child_ = fork();
    if (child_ < 0) return Fail("cannot fork the echo process");
    if (child_ == 0) {
      close(pair->caller);
      char buffer[256];
      for (;;) {
        const ssize_t n = read(pair->line, buffer, sizeof buffer);
        if (n <= 0 || write(pair->line, buffer, static_cast<std::size_t>(n)) != n) _exit(0);
      }
    }
    close(pair->line);
    caller.emplace(pair->caller);
    return true;
  }
  ~LoopbackEcho() {
    caller.reset();  // the echo process ends at the hang-up
    if (child_ > 0) waitpid(child_, nullptr, 0);
  }

  std::optional<bench::TelnetCaller> caller;

 private:
  pid_t child_ = -1;
};

// An ANSI menu screen of about 344 KB as timebank.ans: colour changes, box characters
// and text in lines of at most 255 characters, as a big piece of ANSI art.
std::string AnsiScreenFile() {
  constexpr std::size_t kBytes = 344 * 1024;
  std::string out;
  uint32_t state = 2026;
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7FFF;
  };
  while (out.size() < kBytes) {
    std::string line;
    while (line.size() < 200) {
      line += "\x1b[" + std::to_string(next() % 2) + ";" + std::to_string(30 + next() % 8) + ";" +
              std::to_string(40 + next() % 8) + "m";
      for (uint32_t i = next() % 12 + 4; i > 0; --i) {
        const uint32_t r = next() % 100;
        line.push_back(r < 70 ? static_cast<char>('a' + r % 26) : static_cast<char>(0xB0 + r % 48));
      }
    }
    out += line + "\r\n";
  }
  return out;
}

// The door with the menu screen, for a caller on its line; each Redraw is timed from
// the Enter that ends an empty deposit amount to the prompt under the redrawn menu.
struct ScreenDoor {
  bench::DoorScratch scratch;
  bench::PtyProgram door;
  std::optional<bench::TelnetCaller> caller;  // none: the caller is on the door's pty

  bool Start(const Options& options, bool telnet) {
    if (!scratch.Ready() || !scratch.Write("DOOR.SYS", bench::DoorSys("COM1:", "BENCH CALLER")) ||
        !scratch.Write("minvault.dat", bench::BankFile(kSmallBank)) ||
        !scratch.Write("timebank.ans", AnsiScreenFile())) {
      return Fail("cannot set up the scratch directory");
    }
    bool started = false;
    if (telnet) {
      const std::optional<bench::TcpPair> pair = bench::ConnectedTcpPair();
      if (!pair) return Fail("cannot make a TCP connection on 127.0.0.1");
      caller.emplace(pair->caller);
      started = door.Start({options.door, "minvault.cfg"}, scratch.Path(),
                           {{"MINVAULT_COM1", "socket:" + std::to_string(pair->line)}}, pair->line);
      close(pair->line);
    } else {
      started = door.Start({options.door, "minvault.cfg"}, scratch.Path(), {{"MINVAULT_COM1", "stdio"}});
    }
    if (!started) return Fail("cannot start the door");
    return Await("Choice:");
  }

  bool Send(const std::string& keys) { return caller ? caller->Send(keys) : door.Send(keys); }

  bool Await(const std::string& text) {
    const auto deadline = Clock::now() + std::chrono::seconds(kTimeout_s);
    while (Clock::now() < deadline) {
      if (caller) {
        if (caller->WaitFor(text, 50)) return true;
        door.Drain(0);  // the sysop's screen must not fill the pty and stall the door
      } else if (door.WaitFor(text, 1)) {
        return true;
      }
    }
    return Fail("the caller did not see " + text);
  }

  void Forget() {
    if (caller) caller->Forget();
    door.output.Forget();
  }

  // capture, when given, gets the bytes the caller received for the redraw.
  std::optional<double> Redraw(std::string* capture = nullptr) {
    Forget();
    if (!Send("2") || !Await("Amount: ")) return std::nullopt;
    Forget();
    if (caller) {
      caller->capture = capture;
    } else {
      door.capture = capture;
    }
    const auto sent = Clock::now();
    const bool drawn = Send("\r") && Await("Choice:");
    const double micros = bench::MicrosSince(sent);
    if (caller) caller->capture = nullptr;
    door.capture = nullptr;
    if (!drawn) return std::nullopt;
    return micros;
  }
};

// The plain sender of the telnet row: a child process, made before the measurement,
// that writes the bytes to its end of a TCP connection in 4 KiB writes each time it
// reads a byte on its command pipe. The bench reads them as the door's caller does.
class PlainSender {
 public:
  bool Start(const std::string& bytes) {
    const std::optional<bench::TcpPair> pair = bench::ConnectedTcpPair();
    int command[2];
    if (!pair || pipe(command) != 0) return Fail("cannot set up the plain sender");
    child_ = fork();
    if (child_ < 0) return Fail("cannot fork the plain sender");
    if (child_ == 0) {
      close(pair->caller);
      close(command[1]);
      for (char go = 0; read(command[0], &go, 1) == 1;) {
        for (std::size_t at = 0; at < bytes.size(); at += 4096) {
          const std::size_t count = std::min<std::size_t>(4096, bytes.size() - at);
          if (write(pair->line, bytes.data() + at, count) != static_cast<ssize_t>(count)) _exit(1);
        }
      }
      _exit(0);
    }
    close(pair->line);
    close(command[0]);
    command_ = command[1];
    receiver.emplace(pair->caller);
    return true;
  }
  ~PlainSender() {
    if (command_ >= 0) close(command_);
    receiver.reset();
    if (child_ > 0) waitpid(child_, nullptr, 0);
  }

  // Microseconds from the command to the receiver's sight of the prompt.
  std::optional<double> Send() {
    receiver->Forget();
    const auto start = Clock::now();
    if (write(command_, "g", 1) != 1 || !receiver->WaitFor("Choice:", kTimeout_s * 1000)) {
      Fail("the plain sender's bytes did not all arrive");
      return std::nullopt;
    }
    return bench::MicrosSince(start);
  }

  std::optional<bench::TelnetCaller> receiver;

 private:
  pid_t child_ = -1;
  int command_ = -1;
};

// The plain sender of the pty row: this program again on a pseudo-terminal (mode
// pty-sender), writing the file to it in 4 KiB writes for each byte it reads; the
// bench reads them as it reads the door's pty.
int PtySenderMain(const char* file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  termios mode{};
  if (bytes.empty() || tcgetattr(0, &mode) != 0) return 1;
  cfmakeraw(&mode);
  if (tcsetattr(0, TCSANOW, &mode) != 0) return 1;
  if (write(1, "ready\r\n", 7) != 7) return 1;
  for (char go = 0; read(0, &go, 1) == 1;) {
    for (std::size_t at = 0; at < bytes.size(); at += 4096) {
      const std::size_t count = std::min<std::size_t>(4096, bytes.size() - at);
      if (write(1, bytes.data() + at, count) != static_cast<ssize_t>(count)) return 1;
    }
  }
  return 0;
}

class PtySender {
 public:
  bool Start(const std::string& bytes) {
    if (!scratch_.Ready() || !scratch_.Write("screen.out", bytes)) return Fail("cannot write the pty sender's file");
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !receiver.Start({self.string(), "pty-sender", (scratch_.Path() / "screen.out").string()},
                                 scratch_.Path())) {
      return Fail("cannot start the pty sender");
    }
    return receiver.WaitFor("ready", kTimeout_s) || Fail("the pty sender did not start");
  }

  std::optional<double> Send() {
    receiver.output.Forget();
    const auto start = Clock::now();
    if (!receiver.Send("g") || !receiver.WaitFor("Choice:", kTimeout_s)) {
      Fail("the pty sender's bytes did not all arrive");
      return std::nullopt;
    }
    return bench::MicrosSince(start);
  }

  bench::PtyProgram receiver;

 private:
  bench::DoorScratch scratch_;
};

// Rounds of one redraw by the door and one send of the same bytes by the plain
// sender, in turn first. The bytes are those of an unmeasured first redraw.
template <typename Sender>
bool ScreenRounds(const Options& options, bool telnet, const std::string& name) {
  ScreenDoor door;
  if (!door.Start(options, telnet)) return false;
  std::string bytes;
  if (!door.Redraw(&bytes)) return false;
  Sender sender;
  if (!sender.Start(bytes) || !sender.Send()) return false;
  bench::Rounds rounds;
  for (int round = 0; round < options.runs; ++round) {
    std::optional<double> drawn;
    std::optional<double> sent;
    if (round % 2 == 0) {
      drawn = door.Redraw();
      sent = drawn ? sender.Send() : std::nullopt;
    } else {
      sent = sender.Send();
      drawn = sent ? door.Redraw() : std::nullopt;
    }
    if (!drawn || !sent) return false;
    rounds.Add(*drawn, *sent);
  }
  door.Forget();
  if (!door.Send("q") || !door.door.WaitExit(kTimeout_s)) Fail("the door did not end after its quit key");
  std::printf("the %zu bytes of a menu redraw (a %zu-byte ANSI screen) to a caller %s, %d rounds:\n", bytes.size(),
              AnsiScreenFile().size(), telnet ? "on telnet" : "on a pty", options.runs);
  std::printf("  the door                                %10.1f us (median)\n", bench::Percentile(rounds.subject, 0.5));
  std::printf("  plain sender of the same bytes, 4 KiB   %10.1f us (median)\n",
              bench::Percentile(rounds.reference, 0.5));
  bench::PrintRounds(name, rounds, "us");
  return true;
}

bool Screen(const Options& options) {
  std::printf("RESULT screen_bytes %zu bytes\n", AnsiScreenFile().size());
  return ScreenRounds<PlainSender>(options, true, "screen_telnet") &&
         ScreenRounds<PtySender>(options, false, "screen_pty");
}

// Rounds of keys to the door's line input on a telnet line and to the minimal echo
// process over the same kind of socket, in turn first.
bool TelnetEcho(const Options& options) {
  LoopbackEcho loopback;
  if (!loopback.Start()) return false;
  RemoteDoor remote;
  if (!remote.Start(options)) return false;
  remote.caller->Forget();
  if (!remote.caller->Send("2") || !remote.caller->WaitFor("Amount: ", kTimeout_s * 1000)) {
    return Fail("the caller did not reach the deposit amount");
  }
  constexpr int kKeysPerRound = 50;
  const int round_count = std::max(1, options.keys / kKeysPerRound);
  bench::Rounds rounds;
  for (int round = 0; round < round_count; ++round) {
    const int first = round * kKeysPerRound;
    std::optional<std::vector<double>> door;
    std::optional<std::vector<double>> echo;
    if (round % 2 == 0) {
      door = TimeEchoes(*remote.caller, first, kKeysPerRound, &remote.door);
      echo = door ? TimeEchoes(*loopback.caller, first, kKeysPerRound, nullptr) : std::nullopt;
    } else {
      echo = TimeEchoes(*loopback.caller, first, kKeysPerRound, nullptr);
      door = echo ? TimeEchoes(*remote.caller, first, kKeysPerRound, &remote.door) : std::nullopt;
    }
    if (!door || !echo) return false;
    rounds.Add(bench::Percentile(*door, 0.5), bench::Percentile(*echo, 0.5));
  }
  // An empty amount leaves the dialog with nothing changed.
  remote.caller->Forget();
  if (!remote.caller->Send("\r") || !remote.AwaitMenu()) return false;
  std::printf("key to echo over TCP on 127.0.0.1, %d rounds of %d keys each:\n", round_count, kKeysPerRound);
  std::printf("  door line input on a telnet line  %9.1f us (median of the rounds' medians)\n",
              bench::Percentile(rounds.subject, 0.5));
  std::printf("  minimal echo process              %9.1f us\n", bench::Percentile(rounds.reference, 0.5));
  bench::PrintRounds("echo", rounds, "us");
  return remote.Quit();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "pty-sender") return PtySenderMain(argv[2]);
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: %s startup|memory|remote-idle|telnet-echo|screen [--door=P] [--editor=P]\n"
                 "          [--minimal=P]\n"
                 "          [--runs=N] [--seconds=N] [--keys=N]   (or set MINVAULT_BIN, MVEDIT_BIN)\n",
                 argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  bool done = false;
  if (options->mode == "startup") done = Startup(*options);
  if (options->mode == "memory") done = Memory(*options);
  if (options->mode == "remote-idle") done = RemoteIdle(*options);
  if (options->mode == "telnet-echo") done = TelnetEcho(*options);
  if (options->mode == "screen") done = Screen(*options);
  std::fflush(stdout);
  return done ? 0 : 1;
}
