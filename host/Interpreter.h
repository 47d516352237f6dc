// Running the sysop's command interpreter as a child on this terminal and waiting for
// it: the door's shell and the attached console's shell share this.
#pragma once

#include <string>

#include "platform/dos/ProgramRunner.h"

namespace host {

// Forks and execs the interpreter with the door's signals back at their defaults and
// every descriptor from 3 up closed, so no socket or listener reaches it; Ctrl-C and
// Ctrl-\ are ignored here while it runs, and the terminal is taken back afterwards if
// the interpreter left it to another process group. False when it could not be
// started (a failure the callers do not report).
bool RunInterpreterAndWait(const platform::dos::InterpreterRun& run);

}  // namespace host
