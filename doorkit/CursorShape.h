// The local text cursor as the BIOS cursor shape: hidden while the status bar is
// drawn, put back to the shape it had at the first need.
#pragma once

#include <cstdint>

namespace doorkit {

// The local cursor's start and end scan lines; FFFFh until first read.
extern uint16_t SavedCursorShape;

void HideCursor();
void RestoreCursor();

}  // namespace doorkit
