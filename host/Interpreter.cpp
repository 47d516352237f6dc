// Fork, exec and wait for the command interpreter; see Interpreter.h.
#include "host/Interpreter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "host/WaitSet.h"
#include "platform/file/UniqueFd.h"

namespace host {

namespace {

// How often the interpreter is looked at while the lines are served.
constexpr int kChildLookMs = 50;

constexpr int kExecFailed = 127;

// While the interpreter runs, Ctrl-C and Ctrl-\ on the terminal are its own; the
// program waiting for it must not be ended by them (as a door's break handler was given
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
[[noreturn]] void ExecInterpreter(const platform::dos::InterpreterRun& run, int null_fd) {
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD}) {
    signal(sig, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (!run.directory.empty() && chdir(run.directory.c_str()) != 0) _exit(kExecFailed);
  if (null_fd >= 0) {
    dup2(null_fd, STDIN_FILENO);
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
  }
  close_range(3, ~0U, 0);
  char* const argv[] = {const_cast<char*>(run.path.c_str()), nullptr};
  if (run.search_path) {
    execvp(run.path.c_str(), argv);
  } else {
    execv(run.path.c_str(), argv);
  }
  _exit(kExecFailed);
}

// An interactive shell with job control may leave the terminal to its own process
// group; it is taken back so the program's own reads do not stop it.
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

}  // namespace

bool RunInterpreterAndWait(const platform::dos::InterpreterRun& run) {
  platform::file::UniqueFd null_fd;
  if (run.null_streams) {
    null_fd = platform::file::UniqueFd(open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!null_fd.Valid()) return false;  // without a safe place for its streams, no interpreter
  }
  // The caller sees what was sent before the interpreter starts.
  RunBeforeWait();
  IgnoreTerminalSignals ignore_signals;
  const pid_t child = fork();
  if (child == 0) ExecInterpreter(run, null_fd.Get());
  null_fd.Reset();
  if (child < 0) return false;
  // The caller's line is served while the interpreter runs, as the receive interrupt
  // went on under DOS: a look at the child every kChildLookMs.
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child || (done < 0 && errno != EINTR)) break;
    SleepServingLines(kChildLookMs);
  }
  ReclaimTerminal();
  return true;
}

}  // namespace host
