// The Crt-style text window: cursor, attribute and character output inside a window of
// the screen buffer. Knows nothing of terminals; the presenter shows the buffer.
#include "platform/screen/TextWindow.h"

#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "platform/screen/ScreenViews.h"

namespace platform::screen {

namespace {
constexpr char kCR = '\r';
constexpr char kLF = '\n';
constexpr char kBS = '\b';
constexpr char kBEL = '\a';

// Byte offset of an absolute 1-based cell in screen memory.
std::size_t Offset(int col, int row) {
  return static_cast<std::size_t>(((row - 1) * kScreenCols + (col - 1)) * 2);
}

// Stores count characters with the attribute as screen memory cells, four at a time:
// each character byte is spread to the low byte of its cell.
static_assert(std::endian::native == std::endian::little, "cells are stored as little-endian words");
void StoreCells(uint8_t* cells, const char* glyphs, std::size_t count, uint8_t attr) {
  const uint64_t attrs = 0x0100010001000100ull * attr;
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    uint32_t four;
    std::memcpy(&four, glyphs + i, 4);
    const uint64_t spread = (four & 0xFFull) | ((four & 0xFF00ull) << 8) | ((four & 0xFF0000ull) << 16) |
                            ((four & 0xFF000000ull) << 24);
    const uint64_t stored = spread | attrs;
    std::memcpy(cells + 2 * i, &stored, 8);
  }
  for (; i < count; ++i) {
    cells[2 * i] = static_cast<uint8_t>(glyphs[i]);
    cells[2 * i + 1] = attr;
  }
}
}  // namespace

TextWindow::TextWindow(ScreenBuffer& screen) : screen_(screen), beep_([] { BeepScreenViews(); }) {}

void TextWindow::Window(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || y1 < 1 || x2 > kScreenCols || y2 > kScreenRows || x1 > x2 || y1 > y2) return;
  left_ = x1;
  top_ = y1;
  right_ = x2;
  bottom_ = y2;
  col_ = 1;
  row_ = 1;
}

int TextWindow::WindowLeft() const { return left_; }
int TextWindow::WindowTop() const { return top_; }
int TextWindow::WindowRight() const { return right_; }
int TextWindow::WindowBottom() const { return bottom_; }

void TextWindow::GotoXY(int col, int row) {
  if (col < 1 || row < 1 || col > Width() || row > Height()) return;
  col_ = col;
  row_ = row;
}

void TextWindow::Write(char c) {
  switch (c) {
    case kCR:
      col_ = 1;
      return;
    case kLF:
      LineFeed();
      return;
    case kBS:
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
  screen_.At(left_ + col_ - 1, top_ + row_ - 1) = Cell{static_cast<uint8_t>(c), attr_};
  // Like the PC console, the cursor wraps as soon as the last column is written.
  if (++col_ > Width()) {
    col_ = 1;
    LineFeed();
  }
}

void TextWindow::WriteGlyphs(std::string_view glyphs) {
  if (glyphs.empty()) return;
  uint8_t* const bytes = screen_.Bytes();  // one change of the screen for the whole run
  const int width = Width();
  while (!glyphs.empty()) {
    const std::size_t room = static_cast<std::size_t>(width - col_ + 1);
    const std::size_t count = glyphs.size() < room ? glyphs.size() : room;
    StoreCells(bytes + Offset(left_ + col_ - 1, top_ + row_ - 1), glyphs.data(), count, attr_);
    glyphs.remove_prefix(count);
    col_ += static_cast<int>(count);
    if (col_ > width) {
      col_ = 1;
      LineFeed();
    }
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
  for (int row = top_; row < bottom_; ++row) {
    std::memmove(bytes + Offset(left_, row), bytes + Offset(left_, row + 1),
                 static_cast<std::size_t>(width) * 2);
  }
  std::memcpy(bytes + Offset(left_, bottom_), BlankRow().data(), static_cast<std::size_t>(width) * 2);
}

void TextWindow::ClrScr() {
  uint8_t* const bytes = screen_.Bytes();
  const auto blank = BlankRow();
  for (int row = top_; row <= bottom_; ++row) {
    std::memcpy(bytes + Offset(left_, row), blank.data(), static_cast<std::size_t>(Width()) * 2);
  }
  col_ = 1;
  row_ = 1;
}

void TextWindow::ClrEol() {
  std::memcpy(screen_.Bytes() + Offset(left_ + col_ - 1, top_ + row_ - 1), BlankRow().data(),
              static_cast<std::size_t>(Width() - col_ + 1) * 2);
}

std::array<uint8_t, kScreenCols * 2> TextWindow::BlankRow() const {
  std::array<uint8_t, kScreenCols * 2> row;
  for (std::size_t i = 0; i < row.size(); i += 2) {
    row[i] = ' ';
    row[i + 1] = attr_;
  }
  return row;
}

void TextWindow::SetBeepHandler(std::function<void()> beep) { beep_ = std::move(beep); }

ScreenBuffer& TextWindow::Screen() { return screen_; }

TextWindow& Crt() {
  static TextWindow crt(LocalScreen());
  return crt;
}

}  // namespace platform::screen
