// DOS EXEC for the sysop's shell: the command interpreter run as a child program and
// waited for, on the program's own terminal or on an attached sysop console. The
// program's main installs the host's runner; until then nothing runs.
#pragma once

#include <string>

namespace platform::dos {

struct InterpreterRun {
  std::string path;           // the interpreter; run with an empty command line
  std::string directory;      // changed to in the child when not empty
  bool search_path = false;   // a path without a slash is looked up in PATH
  bool null_streams = false;  // its standard streams go to /dev/null
};

class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  // Runs the interpreter here and waits for it; false when it could not be started.
  virtual bool Run(const InterpreterRun& run) = 0;
  // Whether a sysop console is attached, and whether its keys typed the last key.
  virtual bool ConsoleAttached() = 0;
  virtual bool ConsoleTypedLastKey() = 0;
  // Runs the interpreter in directory on the attached console's terminal and waits;
  // false when no console is attached (nothing ran).
  virtual bool RunOnConsole(const std::string& interpreter, const std::string& directory) = 0;
};

// nullptr puts back the runner that runs nothing.
void InstallProgramRunner(ProgramRunner* runner);
ProgramRunner& Programs();

}  // namespace platform::dos
