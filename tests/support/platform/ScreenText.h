// Reading a screen in tests: the characters of length cells from a cell on, as text.
#pragma once

#include <string>

#include "platform/screen/ScreenBuffer.h"

namespace testing_support {

inline std::string ScreenText(const platform::screen::ScreenBuffer& screen, int col, int row, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) text.push_back(static_cast<char>(screen.At(col + i, row).ch));
  return text;
}

}  // namespace testing_support
