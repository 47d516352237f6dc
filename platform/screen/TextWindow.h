// The console's text window over the local screen buffer, as the classic Crt unit
// offered it: a window, a cursor inside it, a text attribute, and character output
// with wrap, scroll, CR, LF, BS and BEL.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/screen/ScreenBuffer.h"

namespace platform::screen {

class TextWindow {
 public:
  explicit TextWindow(ScreenBuffer& screen);

  // Selects the window by absolute 1-based corners; the cursor goes to its top left.
  // Corners outside the screen or crossed leave the window as it was.
  void Window(int x1, int y1, int x2, int y2);
  int WindowLeft() const;
  int WindowTop() const;
  int WindowRight() const;
  int WindowBottom() const;

  // Cursor positions are relative to the window (1-based). A target outside the
  // window leaves the cursor where it is.
  void GotoXY(int col, int row);
  int WhereX() const { return col_; }
  int WhereY() const { return row_; }

  uint8_t TextAttr() const { return attr_; }
  void SetTextAttr(uint8_t attr) { attr_ = attr; }

  // Writes one character: CR, LF, BS and BEL get their control meaning, every other
  // code is shown as its glyph; wraps at the right edge and scrolls at the bottom.
  void Write(char c);
  void Write(std::string_view text);
  // Puts the glyph at the cursor and advances, without control handling.
  void WriteGlyph(char c);
  // WriteGlyph of each character in turn, stored a row segment at a time.
  void WriteGlyphs(std::string_view glyphs);

  void ClrScr();  // clears the window in the text attribute, cursor to its top left
  void ClrEol();  // clears from the cursor to the window's right edge

  // Called for BEL; by default every view of the screen beeps.
  void SetBeepHandler(std::function<void()> beep);

  ScreenBuffer& Screen();

 private:
  int Width() const { return right_ - left_ + 1; }
  int Height() const { return bottom_ - top_ + 1; }
  void LineFeed();
  void ScrollUp();
  // A screen row of blanks in the text attribute, as screen memory.
  std::array<uint8_t, kScreenCols * 2> BlankRow() const;

  ScreenBuffer& screen_;
  int left_ = 1, top_ = 1, right_ = kScreenCols, bottom_ = kScreenRows;
  int col_ = 1, row_ = 1;  // relative to the window
  uint8_t attr_ = 0x07;
  std::function<void()> beep_;
};

// The local console's text window over LocalScreen().
TextWindow& Crt();

}  // namespace platform::screen
