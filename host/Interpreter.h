// Running the sysop's command interpreter as a child on this terminal and waiting for
// it: the door's shell and the attached console's shell share this.
#pragma once

#include <string>

namespace platform {

struct InterpreterRun {
  std::string path;           // the interpreter; run with an empty command line
  std::string directory;      // changed to in the child when not empty
  bool search_path = false;   // a path without a slash is looked up in PATH
  bool null_streams = false;  // its standard streams go to /dev/null
};

// Forks and execs the interpreter with the door's signals back at their defaults and
// every descriptor from 3 up closed, so no socket or listener reaches it; Ctrl-C and
// Ctrl-\ are ignored here while it runs, and the terminal is taken back afterwards if
// the interpreter left it to another process group. False when it could not be
// started (a failure the callers do not report).
bool RunInterpreterAndWait(const InterpreterRun& run);

}  // namespace platform
