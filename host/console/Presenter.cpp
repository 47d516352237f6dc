// The presenter: copies the local screen buffer onto the controlling terminal with
// ncursesw and hands the terminal to child programs and back. It never changes the
// buffer; what the sysop sees is decided there.
#include "host/console/Presenter.h"

#include <langinfo.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include "host/console/PresenterInternal.h"
#include "host/console/SysopTerminal.h"
#include "platform/screen/TextWindow.h"
#include "host/WaitSet.h"
#include "platform/bios/Cursor.h"
#include "platform/screen/ScreenBuffer.h"
#include "platform/dos/WriteAll.h"
#include "platform/text/Cp437.h"

namespace platform {

namespace {

// How the 16 PC colours reach the terminal.
enum class ColourMode { Sixteen, EightWithBold, Monochrome };

struct PresenterState {
  SCREEN* screen = nullptr;
  bool active = false;
  bool suspended = false;
  ColourMode colour_mode = ColourMode::Monochrome;
  bool full_redraw = true;
  uint64_t drawn_generation = 0;
  int drawn_cursor_col = 0;
  int drawn_cursor_row = 0;
  bool drawn_cursor_visible = false;
  std::array<Cell, kScreenCols * kScreenRows> drawn{};
};

PresenterState& State() {
  static PresenterState state;
  return state;
}

// PC colour (red and blue bits as the PC has them) to the curses colour number.
constexpr std::array<short, 8> kCursesColour = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Pair 0 is light grey on black (assume_default_colors), so the pair number is built
// with the foreground XOR 7.
short PairNumber(ColourMode mode, int foreground, int background) {
  if (mode == ColourMode::Sixteen) return static_cast<short>(background * 16 + (foreground ^ 7));
  return static_cast<short>(background * 8 + ((foreground & 7) ^ 7));
}

void SetUpColours(PresenterState& state) {
  state.colour_mode = ColourMode::Monochrome;
  if (!has_colors() || start_color() != OK) return;
  if (assume_default_colors(COLOR_WHITE, COLOR_BLACK) != OK) return;
  if (COLORS >= 16 && COLOR_PAIRS >= 128) {
    state.colour_mode = ColourMode::Sixteen;
  } else if (COLORS >= 8 && COLOR_PAIRS >= 64) {
    state.colour_mode = ColourMode::EightWithBold;
  } else {
    return;
  }
  const int foregrounds = state.colour_mode == ColourMode::Sixteen ? 16 : 8;
  for (int background = 0; background < 8; ++background) {
    for (int foreground = 0; foreground < foregrounds; ++foreground) {
      const short pair = PairNumber(state.colour_mode, foreground, background);
      if (pair == 0) continue;
      const short fg = static_cast<short>(kCursesColour[foreground & 7] + (foreground & 8));
      if (init_pair(pair, fg, kCursesColour[background]) != OK) {
        state.colour_mode = ColourMode::Monochrome;
        return;
      }
    }
  }
}

void DrawCell(const PresenterState& state, int col, int row, Cell cell) {
  const int foreground = cell.attr & 0x0F;
  const int background = (cell.attr >> 4) & 0x07;
  attr_t attrs = A_NORMAL;
  short pair = 0;
  switch (state.colour_mode) {
    case ColourMode::Sixteen:
      pair = PairNumber(state.colour_mode, foreground, background);
      break;
    case ColourMode::EightWithBold:
      pair = PairNumber(state.colour_mode, foreground, background);
      if (foreground & 8) attrs |= A_BOLD;
      break;
    case ColourMode::Monochrome:
      if (foreground & 8) attrs |= A_BOLD;
      if (background != 0) attrs |= A_REVERSE;
      break;
  }
  if (cell.attr & 0x80) attrs |= A_BLINK;
  const wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), L'\0'};
  cchar_t shown{};
  if (setcchar(&shown, glyph, attrs, pair, nullptr) != OK) return;
  // Writing the terminal's bottom right cell reports an error (the cursor cannot
  // advance past it) although the cell is drawn; nothing to handle.
  static_cast<void>(mvwadd_wch(stdscr, row - 1, col - 1, &shown));
}

// The Crt cursor as an absolute screen position.
void CrtCursor(int& col, int& row) {
  TextWindow& crt = Crt();
  col = crt.WindowLeft() + crt.WhereX() - 1;
  row = crt.WindowTop() + crt.WhereY() - 1;
}

// A terminal smaller than the local screen shows only part of it: its bottom row then
// says so, over the cells it covers, each time the screen is drawn.
void DrawSizeNote() {
  int rows = 0;
  int cols = 0;
  getmaxyx(stdscr, rows, cols);
  if (rows >= kScreenRows && cols >= kScreenCols) return;
  const std::string note = "The local screen needs 80x25; this terminal is " + std::to_string(cols) + "x" +
                           std::to_string(rows) + ".";
  static_cast<void>(attron(A_REVERSE));
  static_cast<void>(mvaddnstr(rows - 1, 0, note.c_str(), cols));
  static_cast<void>(attroff(A_REVERSE));
}

void Draw(PresenterState& state) {
  const ScreenBuffer& screen = LocalScreen();
  int cursor_col = 0;
  int cursor_row = 0;
  CrtCursor(cursor_col, cursor_row);
  const bool screen_changed = state.full_redraw || screen.Generation() != state.drawn_generation;
  const bool cursor_changed = cursor_col != state.drawn_cursor_col || cursor_row != state.drawn_cursor_row ||
                              CursorVisible() != state.drawn_cursor_visible;
  if (!screen_changed && !cursor_changed) return;
  if (screen_changed) {
    if (state.full_redraw) clearok(curscr, TRUE);
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int col = 1; col <= kScreenCols; ++col) {
        const Cell cell = screen.At(col, row);
        Cell& drawn = state.drawn[static_cast<std::size_t>((row - 1) * kScreenCols + col - 1)];
        if (!state.full_redraw && cell.ch == drawn.ch && cell.attr == drawn.attr) continue;
        DrawCell(state, col, row, cell);
        drawn = cell;
      }
    }
    state.drawn_generation = screen.Generation();
    state.full_redraw = false;
    DrawSizeNote();
  }
  // Some terminals cannot hide the cursor; they show it where it stands.
  static_cast<void>(curs_set(CursorVisible() ? 1 : 0));
  static_cast<void>(wmove(stdscr, cursor_row - 1, cursor_col - 1));
  state.drawn_cursor_col = cursor_col;
  state.drawn_cursor_row = cursor_row;
  state.drawn_cursor_visible = CursorVisible();
  wnoutrefresh(stdscr);
  doupdate();
}


// The SGR sequence that shows a PC attribute as the presenter showed it.
std::string AttributeSgr(ColourMode mode, uint8_t attr) {
  // PC colour bits are blue 1, green 2, red 4; ANSI numbers have red 1, blue 4.
  static constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const int foreground = attr & 0x0F;
  const int background = (attr >> 4) & 0x07;
  std::string sgr = "\x1b[0";
  switch (mode) {
    case ColourMode::Sixteen:
      sgr += ";" + std::to_string((foreground & 8 ? 90 : 30) + kAnsiColour[foreground & 7]);
      sgr += ";" + std::to_string(40 + kAnsiColour[background]);
      break;
    case ColourMode::EightWithBold:
      sgr += ";" + std::to_string(30 + kAnsiColour[foreground & 7]);
      if (foreground & 8) sgr += ";1";
      sgr += ";" + std::to_string(40 + kAnsiColour[background]);
      break;
    case ColourMode::Monochrome:
      if (foreground & 8) sgr += ";1";
      if (background != 0) sgr += ";7";
      break;
  }
  if (attr & 0x80) sgr += ";5";
  return sgr + "m";
}

// After the screen library let go of the terminal, the buffer's text up to the
// cursor is written in its colours, so the terminal shows what DOS would have left on
// it (the editor's farewell picture among it).
void LeaveScreenText(const PresenterState& state) {
  // Without an alternate screen the old picture is still there: start from a clean one.
  const char* exit_alternate = tigetstr("rmcup");
  const bool had_alternate = exit_alternate != nullptr && exit_alternate != reinterpret_cast<char*>(-1);
  if (!had_alternate) {
    const char* clear = tigetstr("clear");
    if (clear != nullptr && clear != reinterpret_cast<char*>(-1)) putp(clear);
  }
  std::fflush(stdout);
  int cursor_col = 0;
  int cursor_row = 0;
  CrtCursor(cursor_col, cursor_row);
  const ScreenBuffer& screen = LocalScreen();
  constexpr uint8_t kPlainAttr = 0x07;
  std::string text;
  int shown_attr = -1;
  for (int row = 1; row <= cursor_row; ++row) {
    int last_col = row == cursor_row ? cursor_col - 1 : kScreenCols;
    // Blanks on black at the end of a row need not be written.
    while (last_col > 0 && screen.At(last_col, row).ch == ' ' && (screen.At(last_col, row).attr & 0xF0) == 0) {
      --last_col;
    }
    for (int col = 1; col <= last_col; ++col) {
      const Cell cell = screen.At(col, row);
      if (cell.attr != shown_attr) {
        text += AttributeSgr(state.colour_mode, cell.attr);
        shown_attr = cell.attr;
      }
      AppendUtf8(text, Cp437ToUnicode(cell.ch));
    }
    if (row != cursor_row) {
      // The line end in plain colours, so no background runs on to the next row.
      if (shown_attr != kPlainAttr && shown_attr != -1) {
        text += "\x1b[0m";
        shown_attr = -1;
      }
      text += "\r\n";
    }
  }
  if (shown_attr != -1) text += "\x1b[0m";
  // A terminal that is gone leaves nothing to show it on.
  static_cast<void>(WriteAll(STDOUT_FILENO, text));
}

void UseUtf8Characters() {
  if (std::setlocale(LC_CTYPE, "") != nullptr && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
  // The PC glyphs need Unicode; terminals of today take UTF-8 whatever the locale says.
  static_cast<void>(std::setlocale(LC_CTYPE, "C.UTF-8"));
}

void StopAtExit() { PresenterStop(); }

}  // namespace

bool PresenterOwnsTerminal() { return State().active && !State().suspended; }

void PresenterInvalidate() { State().full_redraw = true; }

bool PresenterStart() {
  PresenterState& state = State();
  if (state.active) return true;
  // Probed before the screen library owns the terminal; an unknown terminal type is
  // turned away here, since a failed newterm leaves memory behind.
  if (std::string problem; !TerminalUsable(problem)) return false;
  Crt();                  // built before the exit hook, so it outlives it
  UseUtf8Characters();
  std::fflush(stdout);
  state.screen = newterm(nullptr, stdout, stdin);
  if (state.screen == nullptr) return false;
  set_term(state.screen);
  raw();  // Ctrl-C and Ctrl-Z are keys, as on the PC keyboard
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(50);  // a lone Esc is told from a key sequence by this pause
  SetUpColours(state);
  state.active = true;
  state.suspended = false;
  state.full_redraw = true;
  AddWaitFd(STDIN_FILENO);
  // Registered after everything the stop uses was built, so it runs before any of
  // it is destroyed at exit.
  static bool exit_hook = false;
  if (!exit_hook) exit_hook = std::atexit(StopAtExit) == 0;
  Draw(state);
  return true;
}

void PresenterStop() {
  PresenterState& state = State();
  if (!state.active) return;
  RemoveWaitFd(STDIN_FILENO);
  if (!state.suspended) {
    Draw(state);
    endwin();
    LeaveScreenText(state);
  }
  delscreen(state.screen);
  state.screen = nullptr;
  state.active = false;
  state.suspended = false;
}

bool PresenterActive() { return State().active; }

void PresenterRefresh() {
  PresenterState& state = State();
  if (!state.active || state.suspended) return;
  Draw(state);
}

void PresenterSuspend() {
  PresenterState& state = State();
  if (!state.active || state.suspended) return;
  Draw(state);
  RemoveWaitFd(STDIN_FILENO);
  endwin();
  LeaveScreenText(state);
  state.suspended = true;
}

void PresenterResume() {
  PresenterState& state = State();
  if (!state.active || !state.suspended) return;
  state.suspended = false;
  state.full_redraw = true;
  reset_prog_mode();
  AddWaitFd(STDIN_FILENO);
  Draw(state);
}

void PresenterBeep() {
  if (PresenterOwnsTerminal()) {
    beep();
    return;
  }
  if (!TerminalIsSysops()) return;  // that terminal may be the caller's
  if (isatty(STDOUT_FILENO) == 1) {
    static_cast<void>(WriteAll(STDOUT_FILENO, "\a"));
  } else if (isatty(STDERR_FILENO) == 1) {
    static_cast<void>(WriteAll(STDERR_FILENO, "\a"));
  }
}

int StartupVideoMode() {
  // Fewer than the eight ANSI colours cannot show the PC palette: a monochrome screen.
  const int colours = TerminalColourCount();
  return colours >= 0 && colours < 8 ? 7 : 3;
}

namespace {

class PresenterView : public ScreenView {
 public:
  void Refresh() override { PresenterRefresh(); }
  void Beep() override { PresenterBeep(); }
};

}  // namespace

ScreenView& PresenterScreenView() {
  static PresenterView view;
  return view;
}

}  // namespace platform
