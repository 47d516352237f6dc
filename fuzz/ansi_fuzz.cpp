// The local ANSI interpreter (LocalWrite): the first four input bytes choose the text
// window (1,1 to 80,23 as the door has it for 0,0,79,22), the rest is written. The
// cursor stays inside the window and no cell outside it changes, so with the working
// window of rows 1-23 the status bar on rows 24-25 is never touched.
#include <cstring>

#include "doorkit/Output.h"
#include "fuzz/FuzzSupport.h"
#include "platform/console/TextWindow.h"
#include "platform/screen/ScreenBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > 4096) return 0;
  const int left = 1 + data[0] % platform::kScreenCols, top = 1 + data[1] % platform::kScreenRows;
  const int right = left + data[2] % (platform::kScreenCols + 1 - left);
  const int bottom = top + data[3] % (platform::kScreenRows + 1 - top);
  platform::ScreenBuffer& screen = platform::LocalScreen();
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    for (int col = 1; col <= platform::kScreenCols; ++col) {
      screen.At(col, row) = {static_cast<uint8_t>('a' + col % 26), static_cast<uint8_t>(row)};
    }
  }
  const platform::ScreenBuffer before = screen;
  platform::TextWindow& crt = platform::Crt();
  crt.SetBeepHandler([] {});
  crt.Window(left, top, right, bottom);
  ResetLocalInterpreter();
  LocalWrite(fuzz::AsText(data + 4, size - 4));
  FUZZ_CHECK(crt.WindowLeft() == left && crt.WindowTop() == top && crt.WindowRight() == right &&
             crt.WindowBottom() == bottom);
  FUZZ_CHECK(crt.WhereX() >= 1 && crt.WhereX() <= right - left + 1);
  FUZZ_CHECK(crt.WhereY() >= 1 && crt.WhereY() <= bottom - top + 1);
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    for (int col = 1; col <= platform::kScreenCols; ++col) {
      if (col >= left && col <= right && row >= top && row <= bottom) continue;
      FUZZ_CHECK(std::memcmp(&screen.At(col, row), &before.At(col, row), sizeof(platform::Cell)) == 0);
    }
  }
  return 0;
}
