// The sysop's terminal as a feed of the BIOS keyboard; the program's main adds it.
#pragma once

#include "platform/bios/LocalKeyboard.h"

namespace host::console {

platform::bios::KeyFeed& TerminalKeyboard();

}  // namespace host::console
