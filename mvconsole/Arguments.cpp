// mvconsole's command line.
#include "mvconsole/Arguments.h"

#include <charconv>
#include <string_view>

#include "platform/StandardOptions.h"

namespace mvconsole {

namespace {

// Node numbers are 16-bit signed in the door; a drop file may give a negative one.
constexpr int kMinNode = -32768;
// Needed because the number is parsed into a wider int: 40000 parses well but is above this bound,
// so it is refused.
constexpr int kMaxNode = 32767;

}  // namespace

// Starts from a Command whose default action is List, and each later exit sets its own action. The
// error text is filled only together with Action::Wrong.
Command ParseArguments(int argc, char** argv) {
  Command command;
  if (argc <= 1) return command;
  const std::string_view first = argv[1] != nullptr ? argv[1] : "";
  // Options are looked at before the arguments are counted, so "--help 5" still answers with the
  // help instead of complaining of too many arguments.
  switch (platform::ClassifyOption(first)) {
    case platform::StandardOption::kHelp: command.action = Action::Help; return command;
    case platform::StandardOption::kVersion: command.action = Action::Version; return command;
    case platform::StandardOption::kUnknown:
      command.action = Action::Wrong;
      command.error = "mvconsole: unknown option '" + std::string(first) + "'\n";
      return command;
    case platform::StandardOption::kNone: break;
  }
  if (argc > 2) {
    command.action = Action::Wrong;
    command.error = "mvconsole: too many arguments.\n";
    return command;
  }
  int node = 0;
  const auto [end, error] = std::from_chars(first.data(), first.data() + first.size(), node);
  // from_chars skips no blanks and takes no plus sign, and it stops at the first character that
  // does not fit. Comparing end with the end of the text therefore refuses "12x", which would
  // otherwise pass as 12; a number too large for int comes back as an error.
  if (first.empty() || error != std::errc() || end != first.data() + first.size() || node < kMinNode || node > kMaxNode) {
    command.action = Action::Wrong;
    command.error = "mvconsole: '" + std::string(first) + "' is not a node number.\n";
    return command;
  }
  command.action = Action::Attach;
  command.node = node;
  return command;
}

std::string UsageText() {
  return "Usage: mvconsole          list the running doors (node, caller, time on, time left)\n"
         "       mvconsole NODE     attach this terminal to the door of NODE as its local\n"
         "                          screen and keyboard; Ctrl-] detaches\n"
         "       mvconsole --help | --version\n"
         "See mvconsole(1).\n";
}

}  // namespace mvconsole
