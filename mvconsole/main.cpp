// mvconsole: lists the running doors of this user, or attaches this terminal to the
// door of one node as its local screen and keyboard.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "mvconsole/ConsoleSession.h"
#include "mvconsole/DoorSockets.h"
#include "mvconsole/Arguments.h"
#include "host/HostInstall.h"
#include "platform/Halt.h"
#include "platform/StandardOptions.h"
#include "host/attach/ConsoleDirectory.h"

namespace {

// A door that stays silent this long is still listed, with its info empty.
constexpr int kListAnswerTimeoutMs = 2000;

// Flushes at once: ListDoors writes the listing to stdout and then a hint to stderr, and a
// buffered stdout could let the hint come out first.
void Print(std::FILE* stream, const std::string& text) {
  std::fputs(text.c_str(), stream);
  std::fflush(stream);
}

int ListDoors() {
  const host::attach::SocketDirectory directory = host::attach::OpenSocketDirectory(false);
  // No directory counts as no doors: an empty listing and exit code 0, where the problems below
  // give 1.
  if (directory.problem == host::attach::DirectoryProblem::Missing) {
    Print(stdout, mvconsole::FormatListing({}));
    Print(stderr, mvconsole::OtherUsersHint(std::nullopt));
    return 0;
  }
  // Stops before FindDoors, which would connect to the sockets in this directory and remove stale
  // ones.
  if (directory.problem != host::attach::DirectoryProblem::None) {
    Print(stderr, "mvconsole: the directory " + directory.path + " " +
                      host::attach::DescribeProblem(directory.problem) + "; refusing to use it.\n");
    return 1;
  }
  const std::vector<mvconsole::RunningDoor> doors = mvconsole::FindDoors(directory.path, kListAnswerTimeoutMs);
  Print(stdout, mvconsole::FormatListing(doors));
  Print(stderr, mvconsole::OtherUsersHint(std::nullopt));
  return 0;
}

int Body(int argc, char** argv) {
  const mvconsole::Command command = mvconsole::ParseArguments(argc, argv);
  switch (command.action) {
    case mvconsole::Action::List:
      return ListDoors();
    case mvconsole::Action::Attach: {
      const mvconsole::SessionEnd end = mvconsole::AttachToNode(command.node);
      // The session's exit code also picks the stream, so a failure message stays out of
      // redirected standard output.
      Print(end.exit_code == 0 ? stdout : stderr, end.message);
      return end.exit_code;
    }
    case mvconsole::Action::Help:
      Print(stdout, mvconsole::UsageText());
      return 0;
    case mvconsole::Action::Version:
      Print(stdout, platform::VersionBanner("mvconsole"));
      return 0;
    case mvconsole::Action::Wrong:
      Print(stderr, command.error + mvconsole::UsageText());
      return 2;
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  host::InstallHost();
  // A Halt inside Body ends here with its own code and an exception with 255; the exit procedures
  // run either way.
  return platform::RunProgram(Body, argc, argv);
}
