// The bank editor program.
#include "editor/EditorMain.h"
#include "platform/Halt.h"

int main(int argc, char** argv) {
  platform::InstallTerminationSignals();
  return platform::RunProgram(editor::Main, argc, argv);
}
