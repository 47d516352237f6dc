// The runner switch; without a host nothing can be run and no console is attached.
#include "platform/dos/ProgramRunner.h"

namespace platform::dos {
namespace {

class NoPrograms : public ProgramRunner {
 public:
  bool Run(const InterpreterRun&) override { return false; }
  bool ConsoleAttached() override { return false; }
  bool ConsoleTypedLastKey() override { return false; }
  bool RunOnConsole(const std::string&, const std::string&) override { return false; }
};

NoPrograms no_programs;
ProgramRunner* installed_runner = &no_programs;

}  // namespace

void InstallProgramRunner(ProgramRunner* runner) { installed_runner = runner != nullptr ? runner : &no_programs; }

ProgramRunner& Programs() { return *installed_runner; }

}  // namespace platform::dos
