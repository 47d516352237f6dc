// Screen operations of the editor's text-mode toolkit: fills, writes, framed and
// titled boxes and saved rectangles, on the local screen or on a virtual screen.
// Positions are 1-based columns and rows; whatever falls off the screen is clipped.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/screen/ScreenBuffer.h"

namespace platform::tui {

// Code page 437 line characters of a box style.
struct BoxChars {
  uint8_t top_left;
  uint8_t top_right;
  uint8_t bottom_left;
  uint8_t bottom_right;
  uint8_t horizontal;
  uint8_t vertical;
};

// Styles: 0 blanks, 1 single lines, 2 double lines, 3 single horizontal with double
// vertical lines, 4 double horizontal with single vertical lines. Others draw as 1.
BoxChars BoxStyleChars(int style);

// The editor takes no mouse input; a terminal shows no pointer, so nothing is to hide.
void HideMousePointer();

// The text cursor of the physical screen.
void HideCursor();
// Shows the cursor at an absolute screen position (the line input's place).
void ShowCursorAt(int col, int row);
// Moves the hidden or shown cursor to an absolute screen position.
void PlaceCursor(int col, int row);

// Every cell of the screen gets the character in the attribute.
void ClearScreen(screen::ScreenBuffer& screen, uint8_t attr, uint8_t ch);

// Writes the text rightwards from the cell, in the attribute; the cursor stays.
void WriteAt(screen::ScreenBuffer& screen, int col, int row, uint8_t attr, std::string_view text);

void FillRect(screen::ScreenBuffer& screen, int left, int top, int right, int bottom, uint8_t attr,
              uint8_t ch);

// The four lines of a box in one attribute; the inside is left as it is.
void DrawFrame(screen::ScreenBuffer& screen, int left, int top, int right, int bottom, uint8_t attr,
               int style);

// Writes the title centred in the top border line of a box; a title too long for
// the border is cut to the width between the corners.
void DrawTitle(screen::ScreenBuffer& screen, int left, int top, int right, uint8_t attr,
               std::string_view title);

// A box with the given corners, its inside filled with blanks in the interior
// attribute and the title centred in its top border.
void TitledBox(screen::ScreenBuffer& screen, int left, int top, int right, int bottom,
               uint8_t border_attr, uint8_t title_attr, uint8_t interior_attr, int style,
               std::string_view title);

// The cells of a rectangle as they were, to be put back when a window goes away.
class SavedRect {
 public:
  SavedRect(screen::ScreenBuffer& screen, int left, int top, int right, int bottom);
  void Restore();

 private:
  screen::ScreenBuffer& screen_;
  int left_, top_, right_, bottom_;
  std::vector<screen::Cell> cells_;
};

}  // namespace platform::tui
