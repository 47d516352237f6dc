// The sysop's status bar on rows 24-25 and the sysop keys of the local keyboard.
#pragma once

#include <cstdint>

#include "platform/screen/ScreenBuffer.h"

// False: the bar shows the caller and the minutes; true: the sysop's key summary.
extern bool StatusHelp;
// The local cursor's start and end scan lines; FFFFh until first read.
extern uint16_t SavedCursorShape;
// True while chat runs; F10 is ignored then.
extern bool InChat;

void StatusLine(bool clear_first);
void HideCursor();
void RestoreCursor();
// Reads one local key; extended keys are sysop commands and give 0.
char ReadLocalKey();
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
