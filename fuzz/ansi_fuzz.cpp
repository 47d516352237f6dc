// The local ANSI interpreter on a screen of its own: the first four input bytes choose
// the text window, the rest is written. The cursor stays inside the window and no cell
// outside it changes, so with the door's working window of rows 1-23 the status bar on
// rows 24-25 is never touched; and the string drawn in runs gives the very screen that
// one step per character gives.
#include <cstring>

#include "doorkit/AnsiInterpreter.h"
#include "fuzz/FuzzSupport.h"
#include "platform/screen/TextWindow.h"
#include "platform/screen/ScreenBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > 4096) return 0;
  const int left = 1 + data[0] % platform::screen::kScreenCols,
            top = 1 + data[1] % platform::screen::kScreenRows;
  const int right = left + data[2] % (platform::screen::kScreenCols + 1 - left);
  const int bottom = top + data[3] % (platform::screen::kScreenRows + 1 - top);
  platform::screen::ScreenBuffer screen;
  for (int row = 1; row <= platform::screen::kScreenRows; ++row) {
    for (int col = 1; col <= platform::screen::kScreenCols; ++col) {
      screen.At(col, row) = {static_cast<uint8_t>('a' + col % 26), static_cast<uint8_t>(row)};
    }
  }
  const platform::screen::ScreenBuffer before = screen;
  platform::screen::ScreenBuffer stepped_screen = screen;
  platform::screen::TextWindow window(screen);
  platform::screen::TextWindow stepped(stepped_screen);
  for (platform::screen::TextWindow* each : {&window, &stepped}) {
    each->SetBeepHandler([] {});
    each->Window(left, top, right, bottom);
  }
  const std::string_view text = fuzz::AsText(data + 4, size - 4);
  doorkit::AnsiInterpreter ansi(window);
  ansi.Write(text);
  doorkit::AnsiInterpreter stepped_ansi(stepped);
  for (const char c : text) stepped_ansi.WriteChar(c);
  FUZZ_CHECK(std::memcmp(screen.Bytes(), stepped_screen.Bytes(), platform::screen::kScreenBytes) == 0);
  FUZZ_CHECK(window.WhereX() == stepped.WhereX() && window.WhereY() == stepped.WhereY() &&
             window.TextAttr() == stepped.TextAttr());
  FUZZ_CHECK(window.WindowLeft() == left && window.WindowTop() == top && window.WindowRight() == right &&
             window.WindowBottom() == bottom);
  FUZZ_CHECK(window.WhereX() >= 1 && window.WhereX() <= right - left + 1);
  FUZZ_CHECK(window.WhereY() >= 1 && window.WhereY() <= bottom - top + 1);
  for (int row = 1; row <= platform::screen::kScreenRows; ++row) {
    for (int col = 1; col <= platform::screen::kScreenCols; ++col) {
      if (col >= left && col <= right && row >= top && row <= bottom) continue;
      FUZZ_CHECK(std::memcmp(&screen.At(col, row), &before.At(col, row), sizeof(platform::screen::Cell)) == 0);
    }
  }
  return 0;
}
