// The local cursor's shape (see CursorShape.h).
#include "doorkit/CursorShape.h"

#include "platform/bios/Cursor.h"

namespace doorkit {

uint16_t SavedCursorShape = 0xFFFF;

namespace {

// The BIOS reports the normal underline cursor (scan lines 6-7) on a colour card.
constexpr uint16_t kNormalCursorShape = 0x0607;
constexpr uint16_t kHiddenCursorShape = 0x2000;
// Bit 5 of the start line hides the cursor.
constexpr uint16_t kCursorHiddenBit = 0x2000;

uint16_t current_cursor_shape = kNormalCursorShape;

// The BIOS cursor shape service (function 03h reads, 01h sets) stands on the
// terminal's cursor visibility.
uint16_t BiosReadCursorShape() { return current_cursor_shape; }

void BiosSetCursorShape(uint16_t shape) {
  current_cursor_shape = shape;
  platform::bios::SetCursorVisible((shape & kCursorHiddenBit) == 0);
}

void ReadCursorShapeOnce() {
  if (SavedCursorShape == 0xFFFF) SavedCursorShape = BiosReadCursorShape();
}

}  // namespace

void HideCursor() {
  ReadCursorShapeOnce();
  BiosSetCursorShape(kHiddenCursorShape);
}

void RestoreCursor() {
  ReadCursorShapeOnce();
  BiosSetCursorShape(SavedCursorShape);
}

}  // namespace doorkit
