// The console on the sysop's terminal, before and beside the presenter; the program's
// main installs it as the console device.
#pragma once

#include "platform/screen/EarlyConsole.h"

namespace host::console {

platform::screen::ConsoleDevice& TerminalConsole();

}  // namespace host::console
