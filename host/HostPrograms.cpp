// Runs the sysop's interpreter here (Interpreter) or on the attached console.
#include "host/HostPrograms.h"

#include "host/Interpreter.h"
#include "host/attach/ConsoleServer.h"

namespace host {
namespace {

// Keeps no state of its own: local runs go to the interpreter code, questions about the console to
// the attach functions.
class Runner : public platform::dos::ProgramRunner {
 public:
  bool Run(const platform::dos::InterpreterRun& run) override { return RunInterpreterAndWait(run); }
  bool ConsoleAttached() override { return attach::ConsoleAttached(); }
  bool ConsoleTypedLastKey() override { return attach::ConsoleTypedLastKey(); }
  bool RunOnConsole(const std::string& interpreter, const std::string& directory) override {
    return attach::RunShellOnConsole(interpreter, directory);
  }
};

}  // namespace

// Built on the first call and kept until the program ends, so InstallHost can hand on its address.
platform::dos::ProgramRunner& HostPrograms() {
  static Runner runner;
  return runner;
}

}  // namespace host
