// Rectangles copied between the local screen memory and a caller's buffer, row by row,
// with no cursor or attribute change. A rectangle that is crossed or reaches outside
// the 80 x 25 screen copies nothing, so no byte outside the screen or buffer is touched.
#include "doorkit/ScreenBlock.h"

#include <cstring>

#include "platform/screen/ScreenBuffer.h"

namespace doorkit {

namespace {

constexpr int kRowBytes = platform::screen::kScreenCols * 2;

bool BlockOnScreen(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  return x1 >= 1 && x1 <= x2 && x2 <= platform::screen::kScreenCols && y1 >= 1 && y1 <= y2 &&
         y2 <= platform::screen::kScreenRows;
}

std::size_t StartOffset(int16_t x1, int16_t y1) {
  return static_cast<std::size_t>((y1 - 1) * kRowBytes + (x1 - 1) * 2);
}

}  // namespace

void ReadScreenBlock(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* buffer) {
  if (buffer == nullptr || !BlockOnScreen(x1, y1, x2, y2)) return;
  const uint8_t* screen =
      static_cast<const platform::screen::ScreenBuffer&>(platform::screen::LocalScreen()).Bytes();
  const std::size_t row_length = static_cast<std::size_t>(x2 - x1 + 1) * 2;
  std::size_t offset = StartOffset(x1, y1);
  for (int16_t row = y1; row <= y2; ++row) {
    std::memcpy(buffer, screen + offset, row_length);
    buffer += row_length;
    offset += kRowBytes;
  }
}

void WriteScreenBlock(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const uint8_t* buffer) {
  if (buffer == nullptr || !BlockOnScreen(x1, y1, x2, y2)) return;
  // Bytes() marks the screen changed, so the presenter redraws it.
  uint8_t* screen = platform::screen::LocalScreen().Bytes();
  const std::size_t row_length = static_cast<std::size_t>(x2 - x1 + 1) * 2;
  std::size_t offset = StartOffset(x1, y1);
  for (int16_t row = y1; row <= y2; ++row) {
    std::memcpy(screen + offset, buffer, row_length);
    buffer += row_length;
    offset += kRowBytes;
  }
}

}  // namespace doorkit
