// The presenter: copies the local screen buffer onto the controlling terminal with
// ncursesw and hands the terminal to child programs and back. It never changes the
// buffer; what the sysop sees is decided there.
//
// A terminal nobody reads (a stalled ssh session, a paused terminal) must never hold
// up the program, so the drawing is done by an output thread of the presenter's own:
// the program's thread only copies the buffer into the latest frame and goes on, and
// the output thread draws whichever frame is latest when the terminal has taken the
// last one, so frames that fell behind are skipped, never queued. The screen library
// serves one thread at a time: the output thread while it draws, the program's thread
// for the start, the hand-over to a child program and back, and the terminal's keys,
// which it reads when it looks for keys, as before, unless a drawing is under way: the
// keys then wait, and the terminal leaves the idle wait until the drawing is done, so
// the wait does not spin on keys it cannot take yet.
#include "host/console/Presenter.h"

#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include "host/console/PresenterInternal.h"
#include "host/console/SysopTerminal.h"
#include "platform/screen/TextWindow.h"
#include "host/WaitSet.h"
#include "platform/bios/Cursor.h"
#include "platform/screen/ScreenBuffer.h"
#include "platform/file/UniqueFd.h"
#include "platform/file/WriteAll.h"
#include "platform/text/Cp437.h"

namespace host::console {

namespace {

// How the 16 PC colours reach the terminal.
enum class ColourMode { Sixteen, EightWithBold, Monochrome };

// The screen as one drawing shows it: the cells and the Crt cursor.
struct Frame {
  std::array<platform::screen::Cell, platform::screen::kScreenCols * platform::screen::kScreenRows> cells{};
  int cursor_col = 1;
  int cursor_row = 1;
  bool cursor_visible = true;

  const platform::screen::Cell& At(int col, int row) const {
    return cells[static_cast<std::size_t>((row - 1) * platform::screen::kScreenCols + col - 1)];
  }
};

// How long the end of the program waits for a terminal that takes nothing to take the
// last screen; after that the program ends without it.
constexpr auto kStopPatience = std::chrono::seconds(10);

// What the program's thread asks of the output thread.
struct Requests {
  bool frame = false;  // draw the latest frame
  bool beep = false;
  bool stop = false;   // draw the latest frame, give the terminal back, leave the text, end
  bool quit = false;   // end without touching the terminal
};

struct PresenterState {
  // The program's thread alone:
  uint64_t posted_generation = 0;
  int posted_cursor_col = 0;
  int posted_cursor_row = 0;
  bool posted_cursor_visible = false;
  bool post_next = true;  // the next refresh posts a frame even when nothing changed
  termios shell_mode{};
  bool shell_mode_known = false;
  std::thread painter;
  platform::file::UniqueFd wake;  // an event descriptor that wakes the output thread

  // Changed by the program's thread under library_mutex; read under it (or, for
  // active, by the program's thread alone).
  SCREEN* screen = nullptr;
  bool active = false;
  bool suspended = false;
  // Set when a look for keys found a drawing under way and took the terminal out of
  // the idle wait; whoever next holds library_mutex while the presenter owns the
  // terminal puts it back.
  std::atomic<bool> keys_deferred{false};
  // Set by the resize signal, which wakes the output thread.
  std::atomic<bool> resized{false};

  // Whoever holds library_mutex: the screen library and what was drawn with it.
  std::mutex library_mutex;
  ColourMode colour_mode = ColourMode::Monochrome;
  bool full_redraw = true;
  bool drawn_cursor_known = false;
  int drawn_cursor_col = 0;
  int drawn_cursor_row = 0;
  bool drawn_cursor_visible = false;
  std::array<platform::screen::Cell, platform::screen::kScreenCols * platform::screen::kScreenRows> drawn{};

  // Under frame_mutex: the latest frame, the requests, the end.
  std::mutex frame_mutex;
  std::condition_variable stopped_signal;
  Frame latest;
  Requests requests;
  bool stopped = false;
};

// Never destroyed: an output thread stuck on a terminal at the program's end may still
// use it while the program's static objects go.
PresenterState& State() {
  static PresenterState* state = new PresenterState;
  return *state;
}

void WakePainter(const PresenterState& state) {
  const uint64_t one = 1;
  // A full counter already means "wake up".
  [[maybe_unused]] const ssize_t written = write(state.wake.Get(), &one, sizeof one);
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

void DrawCell(const PresenterState& state, int col, int row, platform::screen::Cell cell) {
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
  const wchar_t glyph[2] = {static_cast<wchar_t>(platform::text::Cp437ToUnicode(cell.ch)), L'\0'};
  cchar_t shown{};
  if (setcchar(&shown, glyph, attrs, pair, nullptr) != OK) return;
  // Writing the terminal's bottom right cell reports an error (the cursor cannot
  // advance past it) although the cell is drawn; nothing to handle.
  static_cast<void>(mvwadd_wch(stdscr, row - 1, col - 1, &shown));
}

// The buffer and the Crt cursor as they stand, on the program's thread.
Frame CurrentFrame() {
  Frame frame;
  std::memcpy(frame.cells.data(), platform::screen::LocalScreen().Bytes(), platform::screen::kScreenBytes);
  platform::screen::TextWindow& crt = platform::screen::Crt();
  frame.cursor_col = crt.WindowLeft() + crt.WhereX() - 1;
  frame.cursor_row = crt.WindowTop() + crt.WhereY() - 1;
  frame.cursor_visible = platform::bios::CursorVisible();
  return frame;
}

// A terminal smaller than the local screen shows only part of it: its bottom row then
// says so, over the cells it covers, each time the screen is drawn.
void DrawSizeNote() {
  int rows = 0;
  int cols = 0;
  getmaxyx(stdscr, rows, cols);
  if (rows >= platform::screen::kScreenRows && cols >= platform::screen::kScreenCols) return;
  const std::string note = "The local screen needs 80x25; this terminal is " + std::to_string(cols) + "x" +
                           std::to_string(rows) + ".";
  static_cast<void>(attron(A_REVERSE));
  static_cast<void>(mvaddnstr(rows - 1, 0, note.c_str(), cols));
  static_cast<void>(attroff(A_REVERSE));
}

// Draws the cells that differ from what was drawn, and the cursor; the caller holds
// library_mutex.
void Draw(PresenterState& state, const Frame& frame) {
  bool screen_changed = state.full_redraw;
  if (state.full_redraw) clearok(curscr, TRUE);
  for (int row = 1; row <= platform::screen::kScreenRows; ++row) {
    for (int col = 1; col <= platform::screen::kScreenCols; ++col) {
      const platform::screen::Cell cell = frame.At(col, row);
      platform::screen::Cell& drawn =
          state.drawn[static_cast<std::size_t>((row - 1) * platform::screen::kScreenCols + col - 1)];
      if (!state.full_redraw && cell.ch == drawn.ch && cell.attr == drawn.attr) continue;
      DrawCell(state, col, row, cell);
      drawn = cell;
      screen_changed = true;
    }
  }
  state.full_redraw = false;
  if (screen_changed) DrawSizeNote();
  const bool cursor_changed = !state.drawn_cursor_known || frame.cursor_col != state.drawn_cursor_col ||
                              frame.cursor_row != state.drawn_cursor_row ||
                              frame.cursor_visible != state.drawn_cursor_visible;
  if (!screen_changed && !cursor_changed) return;
  // Some terminals cannot hide the cursor; they show it where it stands.
  static_cast<void>(curs_set(frame.cursor_visible ? 1 : 0));
  static_cast<void>(wmove(stdscr, frame.cursor_row - 1, frame.cursor_col - 1));
  state.drawn_cursor_known = true;
  state.drawn_cursor_col = frame.cursor_col;
  state.drawn_cursor_row = frame.cursor_row;
  state.drawn_cursor_visible = frame.cursor_visible;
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
void LeaveScreenText(const PresenterState& state, const Frame& frame) {
  // Without an alternate screen the old picture is still there: start from a clean one.
  const char* exit_alternate = tigetstr("rmcup");
  const bool had_alternate = exit_alternate != nullptr && exit_alternate != reinterpret_cast<char*>(-1);
  if (!had_alternate) {
    const char* clear = tigetstr("clear");
    if (clear != nullptr && clear != reinterpret_cast<char*>(-1)) putp(clear);
  }
  std::fflush(stdout);
  const int cursor_col = frame.cursor_col;
  const int cursor_row = frame.cursor_row;
  const Frame& screen = frame;
  constexpr uint8_t kPlainAttr = 0x07;
  std::string text;
  int shown_attr = -1;
  for (int row = 1; row <= cursor_row; ++row) {
    int last_col = row == cursor_row ? cursor_col - 1 : platform::screen::kScreenCols;
    // Blanks on black at the end of a row need not be written.
    while (last_col > 0 && screen.At(last_col, row).ch == ' ' && (screen.At(last_col, row).attr & 0xF0) == 0) {
      --last_col;
    }
    for (int col = 1; col <= last_col; ++col) {
      const platform::screen::Cell cell = screen.At(col, row);
      if (cell.attr != shown_attr) {
        text += AttributeSgr(state.colour_mode, cell.attr);
        shown_attr = cell.attr;
      }
      platform::text::AppendUtf8(text, platform::text::Cp437ToUnicode(cell.ch));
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
  static_cast<void>(platform::file::WriteAll(STDOUT_FILENO, text));
}

void UseUtf8Characters() {
  if (std::setlocale(LC_CTYPE, "") != nullptr && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
  // The PC glyphs need Unicode; terminals of today take UTF-8 whatever the locale says.
  static_cast<void>(std::setlocale(LC_CTYPE, "C.UTF-8"));
}

// The terminal goes back into the idle wait once a drawing that held up a look for keys
// is done; the caller holds library_mutex.
void ReturnDeferredKeys(PresenterState& state) {
  if (!state.keys_deferred.exchange(false)) return;
  AddWaitFd(STDIN_FILENO);
  WakeWaiter();
}

// The terminal's new size for the screen library, and everything drawn again.
void Resize(PresenterState& state, const Frame& latest) {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    static_cast<void>(resizeterm(size.ws_row, size.ws_col));
  }
  state.full_redraw = true;
  Draw(state, latest);
}

// Async-signal-safe: an atomic flag and one write(), errno kept.
void OnResizeSignal(int) {
  const int saved_errno = errno;
  PresenterState& state = State();
  state.resized = true;
  WakePainter(state);
  errno = saved_errno;
}

// The output thread: sleeps until the program asks for something, then draws the
// latest frame; a drawing the terminal does not take holds up this thread alone.
void PaintLoop(PresenterState& state) {
  for (;;) {
    pollfd wake{state.wake.Get(), POLLIN, 0};
    if (poll(&wake, 1, -1) < 0) {
      if (errno == EINTR) continue;
      // Nothing to wait on: the program's requests are still honoured as they come.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t drained = read(state.wake.Get(), &count, sizeof count);
    Requests requests;
    Frame frame;
    {
      std::lock_guard lock(state.frame_mutex);
      requests = state.requests;
      state.requests = Requests{};
      frame = state.latest;
    }
    if (requests.quit) break;
    std::unique_lock library(state.library_mutex);
    const bool owns = state.active && !state.suspended;
    if (owns && state.resized.exchange(false)) Resize(state, frame);
    if (owns && (requests.frame || requests.stop)) Draw(state, frame);
    if (owns && requests.beep) beep();
    if (owns && !requests.stop) ReturnDeferredKeys(state);
    if (requests.stop) {
      if (owns) {
        endwin();
        LeaveScreenText(state, frame);
      }
      break;
    }
  }
  std::lock_guard lock(state.frame_mutex);
  state.stopped = true;
  state.stopped_signal.notify_all();
}

void Post(PresenterState& state, const Requests& asked, bool with_frame) {
  {
    std::lock_guard lock(state.frame_mutex);
    if (with_frame) state.latest = CurrentFrame();
    state.requests.frame = state.requests.frame || asked.frame;
    state.requests.beep = state.requests.beep || asked.beep;
    state.requests.stop = state.requests.stop || asked.stop;
    state.requests.quit = state.requests.quit || asked.quit;
  }
  WakePainter(state);
}

// Started with every signal blocked, so the program's thread takes them all.
bool StartPainter(PresenterState& state) {
  state.wake = platform::file::UniqueFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!state.wake.Valid()) return false;
  {
    std::lock_guard lock(state.frame_mutex);
    state.requests = Requests{};
    state.stopped = false;
  }
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  if (pthread_sigmask(SIG_BLOCK, &all, &previous) != 0) return false;
  bool started = true;
  try {
    state.painter = std::thread(PaintLoop, std::ref(state));
  } catch (const std::system_error&) {
    started = false;
  }
  // Putting back a mask that was in force cannot fail.
  static_cast<void>(pthread_sigmask(SIG_SETMASK, &previous, nullptr));
  return started;
}

void StopAtExit() { PresenterStop(); }

}  // namespace

bool PresenterOwnsTerminal() { return State().active && !State().suspended; }

std::vector<TerminalKeyCode> PresenterReadKeys() {
  PresenterState& state = State();
  std::vector<TerminalKeyCode> keys;
  if (!PresenterOwnsTerminal()) return keys;
  std::unique_lock library(state.library_mutex, std::try_to_lock);
  if (!library.owns_lock()) {
    // A drawing is under way (perhaps on a terminal that takes nothing): the keys
    // wait, and the terminal leaves the idle wait until the output thread is done.
    RemoveWaitFd(STDIN_FILENO);
    state.keys_deferred = true;
    if (!library.try_lock()) return keys;  // done meanwhile: the keys are read after all
  }
  if (state.keys_deferred.exchange(false)) AddWaitFd(STDIN_FILENO);
  for (;;) {
    wint_t code = 0;
    const int result = wget_wch(stdscr, &code);
    if (result == ERR) break;
    if (result == KEY_CODE_YES && code == KEY_RESIZE) continue;  // the output thread's business
    keys.push_back(TerminalKeyCode{result == KEY_CODE_YES, code});
  }
  return keys;
}

bool PresenterStart() {
  PresenterState& state = State();
  if (state.active) return true;
  // Probed before the screen library owns the terminal; an unknown terminal type is
  // turned away here, since a failed newterm leaves memory behind.
  if (std::string problem; !TerminalUsable(problem)) return false;
  platform::screen::Crt();                  // built before the exit hook, so it outlives it
  UseUtf8Characters();
  std::fflush(stdout);
  state.shell_mode_known = tcgetattr(STDOUT_FILENO, &state.shell_mode) == 0;
  // The resize signal is the presenter's own (the screen library then leaves it
  // alone): it wakes the output thread, which reads the new size.
  struct sigaction on_resize {};
  on_resize.sa_handler = OnResizeSignal;
  sigemptyset(&on_resize.sa_mask);
  on_resize.sa_flags = SA_RESTART;
  static_cast<void>(sigaction(SIGWINCH, &on_resize, nullptr));
  std::lock_guard library(state.library_mutex);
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
  if (!StartPainter(state)) {
    endwin();
    delscreen(state.screen);
    state.screen = nullptr;
    return false;
  }
  state.active = true;
  state.suspended = false;
  state.full_redraw = true;
  state.drawn_cursor_known = false;
  state.keys_deferred = false;
  state.post_next = true;
  AddWaitFd(STDIN_FILENO);
  // Registered after everything the stop uses was built, so it runs before any of
  // it is destroyed at exit.
  static bool exit_hook = false;
  if (!exit_hook) exit_hook = std::atexit(StopAtExit) == 0;
  Post(state, Requests{.frame = true}, true);
  return true;
}

void PresenterStop() {
  PresenterState& state = State();
  if (!state.active) return;
  RemoveWaitFd(STDIN_FILENO);
  Post(state, Requests{.stop = !state.suspended, .quit = state.suspended}, true);
  std::unique_lock lock(state.frame_mutex);
  if (state.stopped_signal.wait_for(lock, kStopPatience, [&] { return state.stopped; })) {
    lock.unlock();
    state.painter.join();
    RemoveWaitFd(STDIN_FILENO);  // again: a drawing that ended meanwhile may have put it back
    std::lock_guard library(state.library_mutex);
    delscreen(state.screen);
    state.screen = nullptr;
    static_cast<void>(signal(SIGWINCH, SIG_DFL));
    state.wake.Reset();
  } else {
    // The terminal took nothing for all that time: the program ends without its last
    // screen, and the thread stuck on it keeps the screen library and its wake-up. The
    // terminal gets its modes back at once, without waiting for the output to drain.
    lock.unlock();
    state.painter.detach();
    static_cast<void>(signal(SIGWINCH, SIG_DFL));
    if (state.shell_mode_known) static_cast<void>(tcsetattr(STDOUT_FILENO, TCSANOW, &state.shell_mode));
    static_cast<void>(state.wake.Release());
  }
  state.active = false;
  state.suspended = false;
}

bool PresenterActive() { return State().active; }

void PresenterRefresh() {
  PresenterState& state = State();
  if (!state.active || state.suspended) return;
  platform::screen::TextWindow& crt = platform::screen::Crt();
  const int cursor_col = crt.WindowLeft() + crt.WhereX() - 1;
  const int cursor_row = crt.WindowTop() + crt.WhereY() - 1;
  const uint64_t generation = platform::screen::LocalScreen().Generation();
  if (!state.post_next && generation == state.posted_generation && cursor_col == state.posted_cursor_col &&
      cursor_row == state.posted_cursor_row && platform::bios::CursorVisible() == state.posted_cursor_visible) {
    return;
  }
  state.post_next = false;
  state.posted_generation = generation;
  state.posted_cursor_col = cursor_col;
  state.posted_cursor_row = cursor_row;
  state.posted_cursor_visible = platform::bios::CursorVisible();
  Post(state, Requests{.frame = true}, true);
}

// The hand-over waits for the output thread's drawing: the sysop asked for the
// terminal, so it is being read.
void PresenterSuspend() {
  PresenterState& state = State();
  if (!state.active || state.suspended) return;
  std::lock_guard library(state.library_mutex);
  const Frame frame = CurrentFrame();
  Draw(state, frame);
  RemoveWaitFd(STDIN_FILENO);
  state.keys_deferred = false;
  endwin();
  LeaveScreenText(state, frame);
  state.suspended = true;
}

void PresenterResume() {
  PresenterState& state = State();
  if (!state.active || !state.suspended) return;
  {
    std::lock_guard library(state.library_mutex);
    state.suspended = false;
    state.full_redraw = true;
    reset_prog_mode();
    Draw(state, CurrentFrame());
    AddWaitFd(STDIN_FILENO);
  }
  state.post_next = true;
}

void PresenterBeep() {
  PresenterState& state = State();
  if (PresenterOwnsTerminal()) {
    Post(state, Requests{.beep = true}, false);
    return;
  }
  if (!TerminalIsSysops()) return;  // that terminal may be the caller's
  if (isatty(STDOUT_FILENO) == 1) {
    static_cast<void>(platform::file::WriteAll(STDOUT_FILENO, "\a"));
  } else if (isatty(STDERR_FILENO) == 1) {
    static_cast<void>(platform::file::WriteAll(STDERR_FILENO, "\a"));
  }
}

int StartupVideoMode() {
  // Fewer than the eight ANSI colours cannot show the PC palette: a monochrome screen.
  const int colours = TerminalColourCount();
  return colours >= 0 && colours < 8 ? 7 : 3;
}

namespace {

class PresenterView : public platform::screen::ScreenView {
 public:
  void Refresh() override { PresenterRefresh(); }
  void Beep() override { PresenterBeep(); }
};

}  // namespace

platform::screen::ScreenView& PresenterScreenView() {
  static PresenterView view;
  return view;
}

}  // namespace host::console
