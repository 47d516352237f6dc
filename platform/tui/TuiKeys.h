// Key waits of the editor's text-mode toolkit over the local keyboard. A wait gives
// the time slice back through the clock's idle wait; it never spins.
#pragma once

#include <cstdint>

namespace platform::tui {

constexpr uint8_t kKeyBackspace = 8;
constexpr uint8_t kKeyEnter = 13;
constexpr uint8_t kKeyEsc = 27;

// One key as the BIOS gives it: an ASCII code, or an extended key (the BIOS's 0
// followed by a scan code) taken as a whole.
struct TuiKey {
  bool extended = false;
  uint8_t code = 0;
};

// Waits for the next key. A termination signal halts the program from inside the wait.
TuiKey WaitKey();

}  // namespace platform::tui
