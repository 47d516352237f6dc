// Asks the terminal database about the terminal on standard output before the screen
// library takes it over. Kept apart because <term.h> defines macros with common names.
#include <unistd.h>

#include <optional>

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>

#include "host/console/PresenterInternal.h"

namespace host::console {

namespace {

struct TerminalFacts {
  int colours = -1;  // -1: no known terminal
  bool places_cursor = false;
};

const TerminalFacts& Facts() {
  static std::optional<TerminalFacts> facts;
  if (facts) return *facts;
  facts.emplace();
  if (isatty(STDOUT_FILENO) != 1) return *facts;
  TERMINAL* previous = cur_term;
  int status = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) {
    set_curterm(previous);
    return *facts;
  }
  const int count = tigetnum("colors");
  facts->colours = count > 0 ? count : 0;
  // A terminal without cursor addressing (dumb, a printing terminal) cannot show a
  // screen: every draw would run on from wherever the cursor stands.
  const char* move = tigetstr("cup");
  facts->places_cursor = move != nullptr && move != reinterpret_cast<char*>(-1);
  TERMINAL* probe = cur_term;
  set_curterm(previous);
  del_curterm(probe);
  return *facts;
}

}  // namespace

int TerminalColourCount() { return Facts().colours; }

bool TerminalPlacesCursor() { return Facts().places_cursor; }

}  // namespace host::console
