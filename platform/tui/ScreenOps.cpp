// Fills, writes and boxes on a screen buffer for the editor's text-mode toolkit.
#include "platform/tui/ScreenOps.h"

#include <algorithm>
#include <utility>

#include "platform/bios/Cursor.h"
#include "platform/screen/TextWindow.h"

namespace platform::tui {
namespace {

// Draws text, fills, frames and titles into a screen buffer, and moves the physical text cursor.
// The drawing routines build on one another down to PutCell, which drops any cell that fails this
// range test, so callers may pass positions beyond the edges. SavedRect instead clips its
// rectangle once, when it is built, and then copies cells directly. The cursor routines act on the
// shared Crt window and the BIOS, whichever buffer is being drawn.
bool OnScreen(int col, int row) {
  return col >= 1 && col <= screen::kScreenCols && row >= 1 && row <= screen::kScreenRows;
}

void PutCell(screen::ScreenBuffer& screen, int col, int row, uint8_t ch, uint8_t attr) {
  if (OnScreen(col, row)) screen.At(col, row) = screen::Cell{ch, attr};
}

}  // namespace

// The values follow the field order of BoxChars: four corners, then horizontal, then vertical.
BoxChars BoxStyleChars(int style) {
  switch (style) {
    case 0: return BoxChars{' ', ' ', ' ', ' ', ' ', ' '};
    case 2: return BoxChars{0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};
    case 3: return BoxChars{0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xBA};
    case 4: return BoxChars{0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3};
    default: return BoxChars{0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
  }
}

void HideMousePointer() {}

void HideCursor() { bios::SetCursorVisible(false); }

void PlaceCursor(int col, int row) {
  // An off-screen position leaves the cursor and the window untouched.
  if (!OnScreen(col, row)) return;
  screen::TextWindow& crt = screen::Crt();
  // GotoXY counts from the window's corner, so the window is set to the full screen first; it
  // stays that way afterwards.
  crt.Window(1, 1, screen::kScreenCols, screen::kScreenRows);
  crt.GotoXY(col, row);
}

void ShowCursorAt(int col, int row) {
  PlaceCursor(col, row);
  bios::SetCursorVisible(true);
}

void ClearScreen(screen::ScreenBuffer& screen, uint8_t attr, uint8_t ch) { screen.Fill(ch, attr); }

// Text does not wrap: "abc" from column 79 of 80 writes two cells and drops the third. Each byte
// goes in as a character code, control bytes included.
void WriteAt(screen::ScreenBuffer& screen, int col, int row, uint8_t attr, std::string_view text) {
  for (char c : text) {
    PutCell(screen, col, row, static_cast<uint8_t>(c), attr);
    ++col;
  }
}

// Both corners are included; a rectangle whose right or bottom lies before its left or top fills
// nothing.
void FillRect(screen::ScreenBuffer& screen, int left, int top, int right, int bottom, uint8_t attr,
              uint8_t ch) {
  for (int row = top; row <= bottom; ++row) {
    for (int col = left; col <= right; ++col) PutCell(screen, col, row, ch, attr);
  }
}

void DrawFrame(screen::ScreenBuffer& screen, int left, int top, int right, int bottom, uint8_t attr,
               int style) {
  // A frame needs two columns and two rows, or its opposite sides would share cells.
  if (right <= left || bottom <= top) return;
  const BoxChars chars = BoxStyleChars(style);
  for (int col = left + 1; col < right; ++col) {
    PutCell(screen, col, top, chars.horizontal, attr);
    PutCell(screen, col, bottom, chars.horizontal, attr);
  }
  for (int row = top + 1; row < bottom; ++row) {
    PutCell(screen, left, row, chars.vertical, attr);
    PutCell(screen, right, row, chars.vertical, attr);
  }
  PutCell(screen, left, top, chars.top_left, attr);
  PutCell(screen, right, top, chars.top_right, attr);
  PutCell(screen, left, bottom, chars.bottom_left, attr);
  PutCell(screen, right, bottom, chars.bottom_right, attr);
}

void DrawTitle(screen::ScreenBuffer& screen, int left, int top, int right, uint8_t attr,
               std::string_view title) {
  const int room = right - left - 1;
  if (room <= 0 || title.empty()) return;
  if (static_cast<int>(title.size()) > room) title = title.substr(0, static_cast<size_t>(room));
  const int width = right - left + 1;
  // For columns 1 to 10 a three-letter title starts at 4, with two border cells before it and
  // three after. A title of the full 8 starts at 2, so the corners survive.
  const int start = left + (width - static_cast<int>(title.size())) / 2;
  WriteAt(screen, start, top, attr, title);
}

void TitledBox(screen::ScreenBuffer& screen, int left, int top, int right, int bottom,
               uint8_t border_attr, uint8_t title_attr, uint8_t interior_attr, int style,
               std::string_view title) {
  FillRect(screen, left + 1, top + 1, right - 1, bottom - 1, interior_attr, ' ');
  // The title must come after the frame, whose top line would overwrite it.
  DrawFrame(screen, left, top, right, bottom, border_attr, style);
  DrawTitle(screen, left, top, right, title_attr, title);
}

// Clipping here is what lets both loops use At without a range check. A rectangle wholly off the
// screen saves no cells.
SavedRect::SavedRect(screen::ScreenBuffer& screen, int left, int top, int right, int bottom)
    : screen_(screen),
      left_(std::max(left, 1)),
      top_(std::max(top, 1)),
      right_(std::min(right, screen::kScreenCols)),
      bottom_(std::min(bottom, screen::kScreenRows)) {
  for (int row = top_; row <= bottom_; ++row) {
    for (int col = left_; col <= right_; ++col) cells_.push_back(std::as_const(screen_).At(col, row));
  }
}

// Walks the cells in the order they were saved, row by row. The copy is kept, so this can be
// repeated, and it overwrites whatever was drawn there since; overlapping windows must therefore
// be restored in reverse order.
void SavedRect::Restore() {
  size_t index = 0;
  for (int row = top_; row <= bottom_; ++row) {
    for (int col = left_; col <= right_; ++col) screen_.At(col, row) = cells_[index++];
  }
}

}  // namespace platform::tui
