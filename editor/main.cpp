// The bank editor program.
#include <string_view>

#include "editor/EditorMain.h"
#include "host/HostInstall.h"
#include "platform/Halt.h"
#include "platform/StandardOptions.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: mvedit CONFIG-FILE\n"
    "       mvedit --help | --version\n"
    "The sysop's full-screen editor of the time bank minvault.dat, run in the\n"
    "directory that holds it, on a terminal of at least 80x25. CONFIG-FILE is the\n"
    "door's configuration file. Keys: P, N previous, next; E edit; S search; Q quit.\n"
    "See mvedit(1).\n";

}  // namespace

int main(int argc, char** argv) {
  // A first argument that starts with "--" is an option, not a configuration file.
  if (argc > 1) {
    if (const auto answered = platform::AnswerStandardOption(argv[1], "mvedit", kUsage)) return *answered;
  }
  host::InstallHost();
  platform::InstallTerminationSignals();
  return platform::RunProgram(editor::Main, argc, argv);
}
