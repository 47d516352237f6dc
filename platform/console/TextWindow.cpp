// The Crt-style text window: cursor, attribute and character output inside a window of
// the screen buffer. Knows nothing of terminals; the presenter shows the buffer.
#include "platform/console/TextWindow.h"

#include <cstring>
#include <utility>

#include "platform/console/Presenter.h"

namespace platform {

namespace {
constexpr char kCR = '\r';
constexpr char kLF = '\n';
constexpr char kBS = '\b';
constexpr char kBEL = '\a';
}  // namespace

// Until SetBeepHandler replaces it, a BEL character sounds through the presenter.
TextWindow::TextWindow(ScreenBuffer& screen) : screen_(screen), beep_([] { PresenterBeep(); }) {}

void TextWindow::Window(int x1, int y1, int x2, int y2) {
  // Bounds are 1-based screen cells, both ends included, so a window of one cell is valid. A bad
  // set changes nothing, not even the cursor.
  if (x1 < 1 || y1 < 1 || x2 > kScreenCols || y2 > kScreenRows || x1 > x2 || y1 > y2) return;
  left_ = x1;
  top_ = y1;
  right_ = x2;
  bottom_ = y2;
  // The cursor counts from the window's corner, so an old position could lie outside a smaller new
  // window.
  col_ = 1;
  row_ = 1;
}

int TextWindow::WindowLeft() const { return left_; }
int TextWindow::WindowTop() const { return top_; }
int TextWindow::WindowRight() const { return right_; }
int TextWindow::WindowBottom() const { return bottom_; }

void TextWindow::GotoXY(int col, int row) {
  // A position outside the window is ignored, not clamped.
  if (col < 1 || row < 1 || col > Width() || row > Height()) return;
  col_ = col;
  row_ = row;
}

int TextWindow::WhereX() const { return col_; }
int TextWindow::WhereY() const { return row_; }

uint8_t TextWindow::TextAttr() const { return attr_; }
void TextWindow::SetTextAttr(uint8_t attr) { attr_ = attr; }

void TextWindow::Write(char c) {
  switch (c) {
    case kCR:
      // CR changes only the column and LF only the row, so starting a new line takes both.
      col_ = 1;
      return;
    case kLF:
      LineFeed();
      return;
    case kBS:
      // Moves without erasing, and stops at column 1 instead of going back a row.
      if (col_ > 1) --col_;
      return;
    case kBEL:
      if (beep_) beep_();
      return;
    default:
      WriteGlyph(c);
      return;
  }
}

void TextWindow::Write(std::string_view text) {
  for (char c : text) Write(c);
}

void TextWindow::WriteGlyph(char c) {
  // Both numbers are 1-based, hence the minus 1: with left_ 10 and col_ 3 the glyph lands in
  // screen column 12.
  screen_.At(left_ + col_ - 1, top_ + row_ - 1) = Cell{static_cast<uint8_t>(c), attr_};
  // Like the PC console, the cursor wraps as soon as the last column is written.
  if (++col_ > Width()) {
    col_ = 1;
    // On the bottom row this scrolls at once, so filling the window's last cell moves its text up
    // a row.
    LineFeed();
  }
}

void TextWindow::LineFeed() {
  if (row_ < Height()) {
    ++row_;
  } else {
    ScrollUp();
  }
}

void TextWindow::ScrollUp() {
  const int width = Width();
  uint8_t* bytes = screen_.Bytes();
  const auto offset = [](int col, int row) {
    // A cell is two bytes, character then attribute: column 3 of row 1 starts at byte 4.
    return static_cast<std::size_t>(((row - 1) * kScreenCols + (col - 1)) * 2);
  };
  // Goes top down so that each row is copied up before it is overwritten. A one-row window skips
  // this and is only blanked.
  for (int row = top_; row < bottom_; ++row) {
    std::memmove(bytes + offset(left_, row), bytes + offset(left_, row + 1),
                 static_cast<std::size_t>(width) * 2);
  }
  for (int col = left_; col <= right_; ++col) {
    bytes[offset(col, bottom_)] = ' ';
    bytes[offset(col, bottom_) + 1] = attr_;
  }
}

void TextWindow::ClrScr() {
  for (int row = top_; row <= bottom_; ++row) {
    for (int col = left_; col <= right_; ++col) screen_.At(col, row) = Cell{' ', attr_};
  }
  col_ = 1;
  row_ = 1;
}

void TextWindow::ClrEol() {
  const int row = top_ + row_ - 1;
  // Clears from the cursor's own cell to the window's edge; the cursor stays put.
  for (int col = left_ + col_ - 1; col <= right_; ++col) screen_.At(col, row) = Cell{' ', attr_};
}

// An empty function silences the bell.
void TextWindow::SetBeepHandler(std::function<void()> beep) { beep_ = std::move(beep); }

ScreenBuffer& TextWindow::Screen() { return screen_; }

TextWindow& Crt() {
  static TextWindow crt(LocalScreen());
  return crt;
}

}  // namespace platform
