// Shows the local screen buffer on the controlling terminal with ncursesw: code page
// 437 glyphs as Unicode, the 16 PC colours, blink. Headless when not on a terminal.
#pragma once

#include <string_view>

#include "platform/screen/ScreenViews.h"

namespace host::console {

// Takes over the terminal on standard input and output when it can show the screen
// (see TerminalUsable). The door calls it only for the sysop's own terminal. Returns
// whether the screen is now presented.
bool PresenterStart();
// Gives the terminal back and leaves the buffer's text up to the cursor on it, as DOS
// left its screen. Runs by itself at process exit; a second call does nothing.
void PresenterStop();
bool PresenterActive();

// Draws what changed in the buffer since the last refresh; cheap when nothing did.
// The presenter's screen view calls it from the idle wait and the delays.
void PresenterRefresh();

// Hands the terminal back (for the DOS shell), leaving the buffer's text up to the
// cursor on it, and takes it again afterwards with a full redraw.
void PresenterSuspend();
void PresenterResume();

// A beep on the sysop's terminal.
void PresenterBeep();

// The terminal as a view of the screen; the program's main adds it.
platform::screen::ScreenView& PresenterScreenView();

// The video mode in force at start-up, as the BIOS reports it: 7 on a terminal
// without colours, else 3.
int StartupVideoMode();

}  // namespace host::console
