// Waiting for local keys, idling between looks at the keyboard.
#include "platform/tui/TuiKeys.h"

#include "platform/Halt.h"
#include "platform/clock/Clock.h"
#include "platform/bios/LocalKeyboard.h"

namespace platform::tui {
namespace {

// The idle wait ends early when input arrives, so a long bound costs no latency.
constexpr uint32_t kKeyIdleMs = 500;

uint8_t WaitKeyByte() {
  for (;;) {
    CheckTermination();
    if (bios::LocalKeyPressed()) return bios::LocalReadKey();
    clock::GetClock().Idle(kKeyIdleMs);
  }
}

}  // namespace

TuiKey WaitKey() {
  const uint8_t first = WaitKeyByte();
  if (first != 0) return TuiKey{false, first};
  return TuiKey{true, WaitKeyByte()};
}

}  // namespace platform::tui
