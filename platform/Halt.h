// Program end as DOS knew it: Halt from anywhere, exit procedures that run exactly
// once, and the termination signals of the host turned into an orderly halt.
#pragma once

namespace platform {

// Thrown by Halt and caught by RunProgram; never caught anywhere else.
struct ProgramHalt {
  int exit_code;
};

// Ends the program: unwinds to RunProgram, which runs the exit procedures.
[[noreturn]] void Halt(int exit_code);

using ExitProc = void (*)();

// Registers a procedure to run at program end; the last registered runs first.
void AddExitProc(ExitProc proc);

// Runs every registered exit procedure once; later calls do nothing.
void RunExitProcs();

// Forgets the registered procedures and that they ran (program start state); for tests.
void ResetExitProcs();

// Runs the program body; a ProgramHalt or a run-time error (an exception) ends it.
// Exit procedures run in every case. Returns the exit code: the body's result, the
// halt's code, or 255 after a run-time error.
int RunProgram(int (*body)(int argc, char** argv), int argc, char** argv);

// SIGTERM and SIGHUP set a flag and wake the idle wait; wait loops call
// CheckTermination, which halts with exit code 0 so the exit procedures run.
void InstallTerminationSignals();
// What the handler calls to end the idle wait (async-signal-safe); the host's wait set
// installs it. Without one the wait ends at its next timeout.
using TerminationWaker = void (*)();
void SetTerminationWaker(TerminationWaker wake);
bool TerminationRequested();
void CheckTermination();
// True once SIGHUP arrived: a caller on the door's own stdio has hung up.
bool HangupReceived();

}  // namespace platform
