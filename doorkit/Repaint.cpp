// The repaint of a saved screen on both sides (see Repaint.h): rows 1-23 of the image
// go out as characters, with colour sequences where the caller speaks ANSI.
#include "doorkit/Repaint.h"

#include <string>
#include <string_view>

#include "doorkit/Output.h"
#include "doorkit/Session.h"
#include "doorkit/StatusLine.h"
#include "platform/screen/ScreenBuffer.h"

namespace doorkit {

namespace {

constexpr int kWorkLastRow = 23;

// Collects output for DoorWrite in pieces that stay within the string limit.
class OutputBatch {
 public:
  void Add(char c) {
    text_.push_back(c);
    if (text_.size() >= 200) Flush();
  }
  void Add(std::string_view text) {
    for (char c : text) Add(c);
  }
  void Flush() {
    if (!text_.empty()) DoorWrite(text_);
    text_.clear();
  }

 private:
  std::string text_;
};

}  // namespace

void RepaintScreenWith(bool ansi, const uint8_t* saved_image, int16_t cursor_col, int16_t cursor_row,
                       int16_t foreground, int16_t background) {
  ScreenColor(ansi, foreground, background);
  if (ansi && !Session.AnsiOn) {
    DoorWrite("\x1b[2J");
    StatusLine(false);
  } else {
    DoorClrScr();
  }
  // ANSI.SYS homes the cursor on ESC[2J, VT100-style terminals do not; the rows below
  // follow each other by wrap alone, so they must start in the top left corner.
  ScreenGotoXY(ansi, 1, 1);

  OutputBatch batch;
  uint8_t last_attr = 0;
  for (int row = 1; row <= kWorkLastRow; ++row) {
    const int last_col = row == kWorkLastRow ? platform::screen::kScreenCols - 2 : platform::screen::kScreenCols;
    for (int col = 1; col <= last_col; ++col) {
      const std::size_t offset =
          static_cast<std::size_t>((row - 1) * platform::screen::kScreenCols + (col - 1)) * 2;
      const uint8_t ch = saved_image[offset];
      const uint8_t attr = saved_image[offset + 1];
      if (ansi && attr != last_attr) {
        last_attr = attr;
        batch.Add(AnsiColorSequence(attr));
      }
      batch.Add(static_cast<char>(ch));
    }
  }
  batch.Flush();

  ScreenColor(ansi, foreground, background);
  DoorWrite(" \b");
  ScreenGotoXY(ansi, cursor_col, cursor_row);
}

void RepaintScreen(const uint8_t* saved_image, int16_t cursor_col, int16_t cursor_row, int16_t foreground,
                   int16_t background) {
  RepaintScreenWith(Session.AnsiOn, saved_image, cursor_col, cursor_row, foreground, background);
}

void ScreenColor(bool ansi, int16_t foreground, int16_t background) {
  if (Session.AnsiOn || !ansi) {
    DoorColor(foreground, background);
    return;
  }
  DoorWrite(AnsiColorSequence(static_cast<uint16_t>((foreground & 0x0F) | ((background & 0x0F) << 4))));
}

void ScreenGotoXY(bool ansi, int16_t column, int16_t row) {
  if (Session.AnsiOn || !ansi) {
    DoorGotoXY(column, row);
    return;
  }
  DoorWrite("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

}  // namespace doorkit
