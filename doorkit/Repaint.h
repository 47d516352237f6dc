// The repaint of a saved screen on both sides after chat or the shell, and the colour
// and cursor moves for a screen that may speak ANSI although the drop file said not.
#pragma once

#include <cstdint>

namespace doorkit {

// Puts a saved 4000-byte screen image back on both sides and the cursor and colour.
void RepaintScreen(const uint8_t* saved_image, int16_t cursor_col, int16_t cursor_row,
                   int16_t foreground, int16_t background);

// Colour, cursor and repaint for a screen that may speak ANSI although the drop file
// said it does not (chat's split form on a terminal that answered the ANSI query).
// With ansi false or AnsiOn true they are DoorColor, DoorGotoXY and RepaintScreen;
// with ansi true and AnsiOn false the ANSI sequences are sent through DoorWrite.
void ScreenColor(bool ansi, int16_t foreground, int16_t background);
void ScreenGotoXY(bool ansi, int16_t column, int16_t row);
void RepaintScreenWith(bool ansi, const uint8_t* saved_image, int16_t cursor_col, int16_t cursor_row,
                       int16_t foreground, int16_t background);

}  // namespace doorkit
