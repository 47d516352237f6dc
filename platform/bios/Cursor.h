// The BIOS cursor as the program sets it: shown or hidden. The views of the screen
// (the terminal, an attached console) read it when they draw.
#pragma once

namespace platform::bios {

void SetCursorVisible(bool visible);
bool CursorVisible();

}  // namespace platform::bios
