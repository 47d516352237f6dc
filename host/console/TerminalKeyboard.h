// The sysop's terminal and an attached console as the BIOS keyboard; the program's
// main installs it as the local keyboard.
#pragma once

#include "platform/bios/LocalKeyboard.h"

namespace platform {

KeySource& TerminalKeyboard();

}  // namespace platform
