// Off-screen 80 x 25 screens of the editor's toolkit: built up out of sight, then
// slid onto the physical screen with an animation.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/screen/ScreenBuffer.h"

namespace platform::tui {

enum class SlideEffect : uint8_t {
  kDownFromTop = 1,  // one row per step, 50 ms per step
  kInFromRight = 2,  // one column per step, no pause
};

constexpr uint32_t kSlideDownStepMs = 50;

class VirtualScreen {
 public:
  // Filled with blanks in the attribute.
  explicit VirtualScreen(uint8_t fill_attr);

  screen::ScreenBuffer& Buffer() { return buffer_; }
  const screen::ScreenBuffer& Buffer() const { return buffer_; }

  void WriteAt(int col, int row, uint8_t attr, std::string_view text);

  // Copies the rectangle to the same place on the target with the effect's animation;
  // when it returns the whole rectangle stands on the target.
  void SlideOnto(screen::ScreenBuffer& target, int left, int top, int right, int bottom,
                 SlideEffect effect) const;

 private:
  screen::ScreenBuffer buffer_;
};

}  // namespace platform::tui
