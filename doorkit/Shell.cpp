// The sysop's shell: the caller is told to wait, the local screen is saved, the
// command interpreter runs on the sysop's terminal, and afterwards the working
// directory and both screens are put back. The caller's line stays open throughout;
// its reader thread keeps filling the receive ring.
#include "doorkit/Shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "doorkit/Chat.h"
#include "doorkit/Output.h"
#include "doorkit/ScreenBlock.h"
#include "doorkit/Session.h"
#include "doorkit/StatusLine.h"
#include "platform/Halt.h"
#include "platform/attach/ConsoleServer.h"
#include "platform/console/Presenter.h"
#include "platform/console/TextWindow.h"
#include "platform/screen/ScreenBuffer.h"
#if __has_include("platform/lines/LineRegistry.h")
#include "platform/lines/LineRegistry.h"
#define SHELL_HAS_LINE_REGISTRY 1
#endif

namespace {

// DOS error number for a path that was not found, used as the exit code when the
// door's directory has gone.
constexpr int kExitPathNotFound = 3;
constexpr int kExecFailed = 127;

uint8_t ShellScreen[platform::kScreenBytes];

bool CallerOnStdio() {
#ifdef SHELL_HAS_LINE_REGISTRY
  return platform::lines::StdioLineInUse();
#else
  return false;
#endif
}

// The command interpreter: COMSPEC as DOS had it, else the user's login shell.
std::string CommandInterpreter() {
  for (const char* name : {"COMSPEC", "SHELL"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "/bin/sh";
}

std::string CurrentDirectory() {
  std::string path(4096, '\0');
  if (getcwd(path.data(), path.size()) == nullptr) return {};
  path.resize(path.find('\0'));
  return path;
}

// While the interpreter runs, Ctrl-C and Ctrl-\ on the terminal are its own; the door
// waiting for it must not be ended by them (as the door's break handler was given
// back under DOS).
class IgnoreTerminalSignals {
 public:
  IgnoreTerminalSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int_);
    sigaction(SIGQUIT, &ignore, &old_quit_);
  }
  ~IgnoreTerminalSignals() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGQUIT, &old_quit_, nullptr);
  }
  IgnoreTerminalSignals(const IgnoreTerminalSignals&) = delete;
  IgnoreTerminalSignals& operator=(const IgnoreTerminalSignals&) = delete;

 private:
  struct sigaction old_int_ {};
  struct sigaction old_quit_ {};
};

// Runs in the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecInterpreter(const char* path, int null_fd) {
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD}) {
    signal(sig, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (null_fd >= 0) {
    // The caller is on our standard streams: the interpreter must never talk to them.
    dup2(null_fd, STDIN_FILENO);
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
  }
  // The caller's socket, listeners and the door's own descriptors stay with the door.
  close_range(3, ~0U, 0);
  char* const argv[] = {const_cast<char*>(path), nullptr};
  execv(path, argv);
  _exit(kExecFailed);
}

// An interactive shell with job control may leave the terminal to its own process
// group; the door takes the terminal back so its reads do not stop it.
void ReclaimTerminal() {
  if (isatty(STDIN_FILENO) == 0) return;
  const pid_t own_group = getpgrp();
  if (tcgetpgrp(STDIN_FILENO) == own_group) return;
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGTTOU, &ignore, &old);
  tcsetpgrp(STDIN_FILENO, own_group);
  sigaction(SIGTTOU, &old, nullptr);
}

// Runs the interpreter with an empty command line and waits for it. A failure to start
// it is not reported: the door simply carries on.
void RunInterpreter() {
  const std::string path = CommandInterpreter();
  int null_fd = -1;
  if (CallerOnStdio()) {
    null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0) return;  // without a safe place for its streams, no interpreter
  }
  IgnoreTerminalSignals ignore_signals;
  const pid_t child = fork();
  if (child == 0) ExecInterpreter(path.c_str(), null_fd);
  if (null_fd >= 0) close(null_fd);
  if (child < 0) return;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  ReclaimTerminal();
}

}  // namespace

void DosShell() {
  platform::TextWindow& crt = platform::Crt();
  const int16_t cursor_col = static_cast<int16_t>(crt.WhereX());
  const int16_t cursor_row = static_cast<int16_t>(crt.WhereY());
  const int16_t foreground = DoorFg();
  const int16_t background = DoorBg();
  ReadScreenBlock(1, 1, platform::kScreenCols, platform::kScreenRows, ShellScreen);

  DoorColor(14, 0);
  DoorWriteLn("");
  DoorWriteLn("Your sysop has dropped to DOS.....");

  const std::string door_directory = CurrentDirectory();

  constexpr const char* kReturnHint = "Type EXIT to return to the door.....\r\n";
  crt.SetTextAttr(7);
  crt.ClrScr();
  crt.Write(kReturnHint);

  // Asked for from an attached sysop console (or with no terminal of the door's own to
  // run it on), the interpreter runs on the console's terminal.
  const bool on_console = platform::attach::ConsoleAttached() &&
                          (platform::attach::ConsoleTypedLastKey() || !platform::PresenterActive());
  const bool presented = !on_console && platform::PresenterActive();
  if (presented) {
    platform::PresenterSuspend();
    // The interpreter has the terminal's own screen, so the hint goes there too.
    platform::ConsoleEarlyWrite(kReturnHint);
  }
  if (on_console) {
    platform::attach::RunShellOnConsole(CommandInterpreter(), door_directory);
  } else {
    RunInterpreter();
  }
  if (presented) platform::PresenterResume();

  if (door_directory.empty() || chdir(door_directory.c_str()) != 0) platform::Halt(kExitPathNotFound);

  WriteScreenBlock(1, 1, platform::kScreenCols, platform::kScreenRows, ShellScreen);
  crt.GotoXY(cursor_col, cursor_row);
  RepaintScreenWith(Session.AnsiOn || ChatSpeaksAnsi(), ShellScreen, cursor_col, cursor_row, foreground, background);
}
