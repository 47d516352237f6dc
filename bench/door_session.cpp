// The real door and editor as a BBS runs them, measured from outside:
//   startup      time from start to the first menu of a local session on a pty, next to
//                the time a minimal program takes to print its first line on a pty;
//   memory       peak resident memory of a door session and of an editor session on a
//                full bank, next to a minimal program's;
//   remote-idle  processor time of a door waiting at its menu for a telnet caller;
//   telnet-echo  time from a caller's key to its echo, door on a telnet line over TCP
//                next to a minimal echo process over the same kind of socket;
//   screen       time to draw a 344 KB ANSI menu screen for a telnet caller, next to a
//                plain sender writing the same bytes to a TCP socket in 4 KiB writes,
//                and for a caller on the door's standard output (a pseudo-terminal),
//                next to cat of the same bytes to a pseudo-terminal (medians of --runs);
//   editor-search  time that a search of a full bank adds in mvedit: a caller in the
//                last record less one in the first (medians of --runs).
// Every figure ends in a line "RESULT name value unit" for scripts.
//
//   bench_door_session MODE [--door=P] [--editor=P] [--minimal=P] [--runs=N]
//                           [--seconds=N] [--keys=N]
// The programs default to $MINVAULT_BIN, $MVEDIT_BIN and bench_minimal_line next to
// this program.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "BenchProcess.h"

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
      options.mode != "telnet-echo" && options.mode != "screen" && options.mode != "editor-search") {
    return std::nullopt;
  }
  // The programs run in scratch directories, so relative paths are taken from here.
  options.door = Absolute(options.door);
  options.editor = Absolute(options.editor);
  options.minimal = Absolute(options.minimal);
  const bool needs_editor = options.mode == "memory" || options.mode == "editor-search";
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
  std::vector<double> door_us;
  std::vector<double> minimal_us;
  for (int run = 0; run < options.runs; ++run) {
    const std::optional<double> door = DoorToMenu(options);
    const std::optional<double> minimal = MinimalToLine(options);
    if (!door || !minimal) return false;
    door_us.push_back(*door);
    minimal_us.push_back(*minimal);
  }
  const double door_ms = bench::Median(door_us) / 1000.0;
  const double minimal_ms = bench::Median(minimal_us) / 1000.0;
  std::printf("start-up on a pty, median of %d runs:\n", options.runs);
  std::printf("  door to its first menu (local session)   %8.2f ms\n", door_ms);
  std::printf("  minimal program to its first line        %8.2f ms\n", minimal_ms);
  std::printf("RESULT startup_door_median %.3f ms\n", door_ms);
  std::printf("RESULT startup_minimal_median %.3f ms\n", minimal_ms);
  std::printf("RESULT startup_runs %d runs\n", options.runs);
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
// key's send to the arrival of its echo (the digit; the backspace).
std::optional<std::vector<double>> TimeEchoes(bench::TelnetCaller& caller, int keys,
                                              bench::PtyProgram* sysop_screen) {
  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(keys));
  for (int i = 0; i < keys; ++i) {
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

// A minimal echo: a child process that writes back every byte it reads.
std::optional<std::vector<double>> LoopbackEcho(int keys) {
  const std::optional<bench::TcpPair> pair = bench::ConnectedTcpPair();
  if (!pair) {
    Fail("cannot make a TCP connection on 127.0.0.1");
    return std::nullopt;
  }
  const pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    close(pair->caller);
    char buffer[256];
    for (;;) {
      const ssize_t n = read(pair->line, buffer, sizeof buffer);
      if (n <= 0 || write(pair->line, buffer, static_cast<std::size_t>(n)) != n) _exit(0);
    }
  }
  close(pair->line);
  std::optional<std::vector<double>> micros;
  {
    bench::TelnetCaller caller(pair->caller);
    micros = TimeEchoes(caller, keys, nullptr);
  }
  waitpid(child, nullptr, 0);
  return micros;
}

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

  std::optional<double> Redraw() {
    Forget();
    if (!Send("2") || !Await("Amount: ")) return std::nullopt;
    Forget();
    const auto sent = Clock::now();
    if (!Send("\r") || !Await("Choice:")) return std::nullopt;
    return bench::MicrosSince(sent);
  }
};

std::optional<double> DoorScreenMedian(const Options& options, bool telnet) {
  ScreenDoor screen;
  if (!screen.Start(options, telnet)) return std::nullopt;
  std::vector<double> micros;
  for (int i = 0; i < options.runs; ++i) {
    const std::optional<double> one = screen.Redraw();
    if (!one) return std::nullopt;
    micros.push_back(*one);
  }
  screen.Forget();
  if (!screen.Send("q") || !screen.door.WaitExit(kTimeout_s)) Fail("the door did not end after its quit key");
  return bench::Median(micros);
}

// A plain sender: a child process writes the bytes to a TCP socket in 4 KiB writes;
// the time runs until the reader has all of them.
std::optional<double> PlainSenderMedian(const std::string& bytes, int runs) {
  std::vector<double> micros;
  std::vector<char> buffer(65536);
  for (int run = 0; run < runs; ++run) {
    const std::optional<bench::TcpPair> pair = bench::ConnectedTcpPair();
    if (!pair) return std::nullopt;
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
      close(pair->caller);
      for (std::size_t at = 0; at < bytes.size(); at += 4096) {
        const std::size_t count = std::min<std::size_t>(4096, bytes.size() - at);
        if (write(pair->line, bytes.data() + at, count) != static_cast<ssize_t>(count)) _exit(1);
      }
      _exit(0);
    }
    close(pair->line);
    std::size_t received = 0;
    while (received < bytes.size()) {
      const ssize_t n = read(pair->caller, buffer.data(), buffer.size());
      if (n <= 0) break;
      received += static_cast<std::size_t>(n);
    }
    micros.push_back(bench::MicrosSince(start));
    close(pair->caller);
    waitpid(child, nullptr, 0);
    if (received != bytes.size()) {
      Fail("the plain sender's bytes did not all arrive");
      return std::nullopt;
    }
  }
  return bench::Median(micros);
}

// cat of the bytes on a pseudo-terminal, from its start to its end.
std::optional<double> CatToPtyMedian(const std::string& bytes, int runs) {
  bench::DoorScratch scratch;
  if (!scratch.Ready() || !scratch.Write("screen.ans", bytes)) return std::nullopt;
  std::vector<double> micros;
  for (int run = 0; run < runs; ++run) {
    bench::PtyProgram cat;
    const auto start = Clock::now();
    if (!cat.Start({"/bin/cat", "screen.ans"}, scratch.Path())) return std::nullopt;
    const std::optional<bench::ExitResult> result = cat.WaitExit(kTimeout_s);
    if (!result || result->code != 0) {
      Fail("cat did not end cleanly");
      return std::nullopt;
    }
    micros.push_back(bench::MicrosSince(start));
  }
  return bench::Median(micros);
}

bool Screen(const Options& options) {
  const std::string bytes = AnsiScreenFile();
  const std::optional<double> sender_us = PlainSenderMedian(bytes, options.runs);
  const std::optional<double> telnet_us = DoorScreenMedian(options, true);
  const std::optional<double> cat_us = CatToPtyMedian(bytes, options.runs);
  const std::optional<double> pty_us = DoorScreenMedian(options, false);
  if (!sender_us || !telnet_us || !cat_us || !pty_us) return Fail("the screen figures could not be taken");
  std::printf("a %zu-byte ANSI menu screen, median of %d draws:\n", bytes.size(), options.runs);
  std::printf("  plain sender, TCP, 4 KiB writes    %10.1f us\n", *sender_us);
  std::printf("  door to a telnet caller            %10.1f us\n", *telnet_us);
  std::printf("  cat to a pseudo-terminal           %10.1f us\n", *cat_us);
  std::printf("  door to a caller on its pty        %10.1f us\n", *pty_us);
  std::printf("RESULT screen_bytes %zu bytes\n", bytes.size());
  std::printf("RESULT screen_sender %.1f us\n", *sender_us);
  std::printf("RESULT screen_telnet %.1f us\n", *telnet_us);
  std::printf("RESULT screen_cat %.1f us\n", *cat_us);
  std::printf("RESULT screen_pty %.1f us\n", *pty_us);
  return true;
}

// mvedit on a full bank: the time from the search string's Enter to the question
// that names the caller found, a caller near the end.
// One search through the editor's prompt: microseconds from the Enter to the answer.
std::optional<double> TimeEditorSearch(bench::PtyProgram& editor, const std::string& text) {
  editor.output.Forget();
  if (!editor.Send("s") || !editor.WaitFor("Search for String", kTimeout_s)) {
    Fail("no search prompt");
    return std::nullopt;
  }
  editor.output.Forget();
  const auto sent = Clock::now();
  if (!editor.Send(text + "\r") || !editor.WaitFor("Do you mean", kTimeout_s)) {
    Fail("the search found nothing");
    return std::nullopt;
  }
  const double micros = bench::MicrosSince(sent);
  // "y" shows the caller found; the next search prompt comes after it.
  if (!editor.Send("y")) {
    Fail("the editor took no answer");
    return std::nullopt;
  }
  return micros;
}

// The editor's answer is drawn the same way wherever the caller stands, so the time a
// search of the whole bank adds is the search for the last record less the search for
// the first one.
bool EditorSearch(const Options& options) {
  bench::DoorScratch scratch;
  if (!scratch.Ready() || !scratch.Write("minvault.dat", bench::BankFile(kFullBank))) return false;
  bench::PtyProgram editor;
  if (!editor.Start({options.editor, "minvault.cfg"}, scratch.Path())) return Fail("cannot start the editor");
  if (!editor.WaitFor("<Q>uit", kTimeout_s)) return Fail("the editor did not show its command line");
  std::vector<double> first_micros;
  std::vector<double> last_micros;
  const std::string last_name = std::to_string(kFullBank - 1);
  for (int run = 0; run < options.runs; ++run) {
    const std::optional<double> first = TimeEditorSearch(editor, "NUMBER 0");
    const std::optional<double> last = first ? TimeEditorSearch(editor, last_name) : std::nullopt;
    if (!last) return false;
    first_micros.push_back(*first);
    last_micros.push_back(*last);
  }
  if (!editor.Send("q") || !editor.WaitExit(kTimeout_s)) return Fail("the editor did not end");
  const double first = bench::Median(first_micros);
  const double last = bench::Median(last_micros);
  const double search = last > first ? last - first : 0.0;
  std::printf("mvedit search in a bank of %d records, median of %d:\n", kFullBank, options.runs);
  std::printf("  caller in the first record  %9.1f us\n", first);
  std::printf("  caller in the last record   %9.1f us\n", last);
  std::printf("RESULT editor_search_first %.1f us\n", first);
  std::printf("RESULT editor_search_last %.1f us\n", last);
  std::printf("RESULT editor_search %.1f us\n", search);
  return true;
}

bool TelnetEcho(const Options& options) {
  const std::optional<std::vector<double>> loopback = LoopbackEcho(options.keys);
  if (!loopback) return false;
  RemoteDoor remote;
  if (!remote.Start(options)) return false;
  remote.caller->Forget();
  if (!remote.caller->Send("2") || !remote.caller->WaitFor("Amount: ", kTimeout_s * 1000)) {
    return Fail("the caller did not reach the deposit amount");
  }
  const std::optional<std::vector<double>> door = TimeEchoes(*remote.caller, options.keys, &remote.door);
  if (!door) return false;
  // An empty amount leaves the dialog with nothing changed.
  remote.caller->Forget();
  if (!remote.caller->Send("\r") || !remote.AwaitMenu()) return false;
  const double loopback_us = bench::Median(*loopback);
  const double door_us = bench::Median(*door);
  std::printf("key to echo over TCP on 127.0.0.1, median of %d keys:\n", options.keys);
  std::printf("  minimal echo process              %9.1f us\n", loopback_us);
  std::printf("  door line input on a telnet line  %9.1f us\n", door_us);
  std::printf("RESULT echo_loopback_median %.1f us\n", loopback_us);
  std::printf("RESULT echo_door_median %.1f us\n", door_us);
  std::printf("RESULT echo_keys %d keys\n", options.keys);
  return remote.Quit();
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: %s startup|memory|remote-idle|telnet-echo|screen|editor-search [--door=P] [--editor=P]\n"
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
  if (options->mode == "editor-search") done = EditorSearch(*options);
  std::fflush(stdout);
  return done ? 0 : 1;
}
