// Program end: Halt unwinds to RunProgram, the exit procedures run once, and SIGTERM
// and SIGHUP become a flag that the wait loops turn into an orderly halt.
#include "platform/Halt.h"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <vector>

namespace platform {
namespace {

std::vector<ExitProc>& ExitProcs() {
  static std::vector<ExitProc> procs;
  return procs;
}

bool exit_procs_started = false;
// Set by the signal handler and read by the main line and the line threads: lock-free
// atomics are safe in both places, where a volatile flag is not.
std::atomic<int> termination_flag{0};
std::atomic<int> hangup_flag{0};
static_assert(std::atomic<int>::is_always_lock_free, "signal handlers need lock-free flags");

std::atomic<TerminationWaker> termination_waker{nullptr};
static_assert(std::atomic<TerminationWaker>::is_always_lock_free, "the handler reads the waker");

void OnTerminationSignal(int signal_number) {
  const int saved_errno = errno;  // the wake-up write must not disturb the interrupted code
  if (signal_number == SIGHUP) hangup_flag.store(1);
  termination_flag.store(1);
  if (const TerminationWaker wake = termination_waker.load()) wake();
  errno = saved_errno;
}

}  // namespace

void Halt(int exit_code) { throw ProgramHalt{exit_code}; }

void AddExitProc(ExitProc proc) {
  if (proc != nullptr) ExitProcs().push_back(proc);
}

void RunExitProcs() {
  // Marked before the first procedure runs, so a Halt inside one cannot start the
  // chain again; a procedure that halts ends only itself, the rest still run.
  if (exit_procs_started) return;
  exit_procs_started = true;
  std::vector<ExitProc>& procs = ExitProcs();
  while (!procs.empty()) {
    const ExitProc proc = procs.back();
    procs.pop_back();
    try {
      proc();
    } catch (const ProgramHalt&) {
    } catch (const std::exception& error) {
      std::fprintf(stderr, "Run-time error in exit procedure: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "Run-time error in exit procedure\n");
    }
  }
}

void ResetExitProcs() {
  ExitProcs().clear();
  exit_procs_started = false;
}

int RunProgram(int (*body)(int argc, char** argv), int argc, char** argv) {
  int exit_code = 0;
  try {
    exit_code = body(argc, argv);
  } catch (const ProgramHalt& halt) {
    exit_code = halt.exit_code;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Run-time error: %s\n", error.what());
    exit_code = 255;
  } catch (...) {
    std::fprintf(stderr, "Run-time error\n");
    exit_code = 255;
  }
  RunExitProcs();
  std::fflush(stdout);
  std::fflush(stderr);
  return exit_code;
}

void SetTerminationWaker(TerminationWaker wake) { termination_waker.store(wake); }

void InstallTerminationSignals() {
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking call returns so the flag is seen
  if (sigaction(SIGTERM, &action, nullptr) != 0) std::perror("sigaction SIGTERM");
  if (sigaction(SIGHUP, &action, nullptr) != 0) std::perror("sigaction SIGHUP");
}

bool TerminationRequested() { return termination_flag != 0; }

bool HangupReceived() { return hangup_flag != 0; }

void CheckTermination() {
  if (termination_flag != 0) Halt(0);
}

}  // namespace platform
