// Virtual screens and their slide animations.
#include "platform/tui/VirtualScreen.h"

#include <algorithm>

#include "platform/clock/Clock.h"
#include "platform/tui/ScreenOps.h"

namespace platform::tui {

VirtualScreen::VirtualScreen(uint8_t fill_attr) { buffer_.Fill(' ', fill_attr); }

void VirtualScreen::WriteAt(int col, int row, uint8_t attr, std::string_view text) {
  tui::WriteAt(buffer_, col, row, attr, text);
}

void VirtualScreen::SlideOnto(screen::ScreenBuffer& target, int left, int top, int right, int bottom,
                              SlideEffect effect) const {
  left = std::max(left, 1);
  top = std::max(top, 1);
  right = std::min(right, screen::kScreenCols);
  bottom = std::min(bottom, screen::kScreenRows);
  if (right < left || bottom < top) return;
  const int width = right - left + 1;
  const int height = bottom - top + 1;

  if (effect == SlideEffect::kInFromRight) {
    // Step k shows the rectangle's first k columns at its right end, moving left.
    for (int shown = 1; shown <= width; ++shown) {
      for (int row = top; row <= bottom; ++row) {
        for (int offset = 0; offset < shown; ++offset) {
          target.At(right - shown + 1 + offset, row) = buffer_.At(left + offset, row);
        }
      }
    }
    return;
  }

  // Step k shows the rectangle's last k rows at its top, moving down.
  for (int shown = 1; shown <= height; ++shown) {
    for (int offset = 0; offset < shown; ++offset) {
      for (int col = left; col <= right; ++col) {
        target.At(col, top + offset) = buffer_.At(col, bottom - shown + 1 + offset);
      }
    }
    clock::GetClock().Delay(kSlideDownStepMs);
  }
}

}  // namespace platform::tui
