// The bank editor program.
#include "editor/EditorMain.h"
#include "host/HostInstall.h"
#include "platform/Halt.h"

// Installs the host and termination signals first, then returns RunProgram's result as exit
// status.
int main(int argc, char** argv) {
  platform::InstallHost();
  platform::InstallTerminationSignals();
  return platform::RunProgram(editor::Main, argc, argv);
}
