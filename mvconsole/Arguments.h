// mvconsole's command line: no argument lists the doors, a node number attaches,
// --help and --version answer.
#pragma once

#include <string>

namespace mvconsole {

enum class Action { List, Attach, Help, Version, Wrong };

struct Command {
  Action action = Action::List;
  int node = 0;
  std::string error;  // for Wrong: what was wrong, one line
};

Command ParseArguments(int argc, char** argv);
std::string UsageText();

}  // namespace mvconsole
