// The sysop's status bar on rows 24-25 and the sysop keys of the local keyboard.
#pragma once

#include <cstdint>

#include "platform/screen/ScreenBuffer.h"

void StatusLine(bool clear_first);
void HideCursor();
void RestoreCursor();
// Reads one local key; extended keys are sysop commands and give 0.
char ReadLocalKey();
// Puts a saved 4000-byte screen image back on both sides and the cursor and colour.
void RepaintScreen(const uint8_t* saved_image, int16_t cursor_col, int16_t cursor_row,
                   int16_t foreground, int16_t background);
