// What the presenter, the terminal keyboard and the console's line input share inside
// the console module.
#pragma once

namespace platform {

// True while the presenter owns the terminal (started and not handed to a child).
bool PresenterOwnsTerminal();
// Forces the next refresh to redraw every cell (after a resize or a child program).
void PresenterInvalidate();

// The colours the terminal offers, from its terminfo entry, probed once before the
// screen is set up; 0 when it has none, -1 when there is no known terminal.
int TerminalColourCount();
// True when that terminal's entry can move the cursor to a cell (not dumb).
bool TerminalPlacesCursor();

}  // namespace platform
