// What the presenter, the terminal keyboard and the console's line input share inside
// the console module.
#pragma once

#include <cwchar>
#include <vector>

namespace platform {

// True while the presenter owns the terminal (started and not handed to a child).
bool PresenterOwnsTerminal();

// A key as the screen library read it off the terminal: a character, or a function
// key's code.
struct TerminalKeyCode {
  bool function_key = false;
  wint_t code = 0;
};
// The keys the presenter's output thread read since the last call, in order. That
// thread reads the terminal while the presenter owns it and wakes the idle wait when
// keys came; a resize it handles itself.
std::vector<TerminalKeyCode> PresenterTakeKeys();

// The colours the terminal offers, from its terminfo entry, probed once before the
// screen is set up; 0 when it has none, -1 when there is no known terminal.
int TerminalColourCount();
// True when that terminal's entry can move the cursor to a cell (not dumb).
bool TerminalPlacesCursor();

}  // namespace platform
