// The sysop's terminal as the stand-in's local terminal: the presenter and the probe
// of what the terminal can show; the program's main installs it.
#pragma once

#include "platform/screen/LocalTerminal.h"

namespace host::console {

platform::screen::LocalTerminal& HostTerminal();

}  // namespace host::console
