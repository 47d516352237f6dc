// Asks the terminal database about the terminal on standard output before the screen
// library takes it over. Kept apart because <term.h> defines macros with common names.
#include <unistd.h>

#include <optional>

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

#include "platform/console/PresenterInternal.h"

namespace platform {

int TerminalColourCount() {
  static std::optional<int> colours;
  if (colours) return *colours;
  colours = -1;
  if (isatty(STDOUT_FILENO) != 1) return *colours;
  TERMINAL* previous = cur_term;
  int status = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) {
    set_curterm(previous);
    return *colours;
  }
  const int count = tigetnum("colors");
  colours = count > 0 ? count : 0;
  TERMINAL* probe = cur_term;
  set_curterm(previous);
  del_curterm(probe);
  return *colours;
}

}  // namespace platform
