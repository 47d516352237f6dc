// The owner of the program's terminal, and what the terminal can show.
#include "host/console/SysopTerminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "host/console/PresenterInternal.h"
#include "host/lines/LineRegistry.h"

namespace host::console {

namespace {

// Only half the answer: TerminalIsSysops asks the line registry afresh on each call, so true here
// can still give false there.
bool terminal_is_sysops = true;

}  // namespace

void SetTerminalIsSysops(bool sysops) { terminal_is_sysops = sysops; }

bool TerminalIsSysops() { return terminal_is_sysops && !lines::StdioLineInUse(); }

bool TerminalUsable(std::string& problem) {
  // Keys are read from one and the screen drawn on the other, so redirecting either one is enough
  // to refuse.
  if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) {
    problem = "standard input and output are not a terminal";
    return false;
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    problem = "TERM is not set";
    return false;
  }
  const std::string name(term);
  // Only -1 is refused here; 0, a known terminal without colours, passes and is drawn in
  // monochrome.
  if (TerminalColourCount() < 0) {
    problem = "the terminal type '" + name + "' is not known on this system";
    return false;
  }
  if (!TerminalPlacesCursor()) {
    problem = "the terminal type '" + name + "' cannot place the cursor";
    return false;
  }
  return true;
}

bool TerminalSize(int& cols, int& rows) {
  winsize size{};
  // The call can succeed yet report 0 by 0 when no size was ever set; cols and rows then stay
  // untouched.
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  cols = size.ws_col;
  rows = size.ws_row;
  return true;
}

}  // namespace host::console
