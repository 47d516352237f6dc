// What the presenter, the terminal keyboard and the console's line input share inside
// the console module.
#pragma once

#include <cwchar>
#include <vector>

namespace host::console {

// True while the presenter owns the terminal (started and not handed to a child).
bool PresenterOwnsTerminal();

// A key as the screen library read it off the terminal: a character, or a function
// key's code.
struct TerminalKeyCode {
  bool function_key = false;
  wint_t code = 0;
};
// Every key the terminal has waiting, read now while the presenter owns the terminal;
// none while a drawing is under way (they are read at a later look, and the idle wait
// wakes for them once the drawing is done). A resize is the presenter's own business.
std::vector<TerminalKeyCode> PresenterReadKeys();

// The colours the terminal offers, from its terminfo entry, probed once before the
// screen is set up; 0 when it has none, -1 when there is no known terminal.
int TerminalColourCount();
// True when that terminal's entry can move the cursor to a cell (not dumb).
bool TerminalPlacesCursor();

}  // namespace host::console
