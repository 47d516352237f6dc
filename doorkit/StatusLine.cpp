// The sysop's status bar on rows 24-25, the local cursor around it, the sysop keys and
// the repaint of a saved screen on both sides. The bar is drawn straight into the
// local screen buffer, so it never reaches the caller.
#include "doorkit/StatusLine.h"

#include <string>
#include <string_view>

#include "doorkit/Chat.h"
#include "doorkit/KeyInput.h"
#include "doorkit/Output.h"
#include "doorkit/Session.h"
#include "doorkit/SessionEvents.h"
#include "doorkit/Shell.h"
#include "platform/Halt.h"
#include "platform/clock/Clock.h"
#include "platform/bios/LocalKeyboard.h"
#include "platform/bios/Cursor.h"
#include "platform/screen/TextWindow.h"

bool StatusHelp = false;
uint16_t SavedCursorShape = 0xFFFF;
bool InChat = false;

namespace {

constexpr uint8_t kBarAttr = 112;  // black on light grey
constexpr int kBarFirstRow = 24;
constexpr int kBarLastRow = 25;
constexpr int kWorkLastRow = 23;

// The BIOS reports the normal underline cursor (scan lines 6-7) on a colour card.
constexpr uint16_t kNormalCursorShape = 0x0607;
constexpr uint16_t kHiddenCursorShape = 0x2000;
// Bit 5 of the start line hides the cursor.
constexpr uint16_t kCursorHiddenBit = 0x2000;

uint16_t current_cursor_shape = kNormalCursorShape;

// The BIOS cursor shape service (function 03h reads, 01h sets) stands on the
// terminal's cursor visibility.
uint16_t BiosReadCursorShape() { return current_cursor_shape; }

void BiosSetCursorShape(uint16_t shape) {
  current_cursor_shape = shape;
  platform::SetCursorVisible((shape & kCursorHiddenBit) == 0);
}

void ReadCursorShapeOnce() {
  if (SavedCursorShape == 0xFFFF) SavedCursorShape = BiosReadCursorShape();
}

// Writes text into the bar at an absolute column; what would fall outside the screen's
// columns is left out, so a long name can neither wrap nor scroll the bar.
void BarText(int col, int row, std::string_view text) {
  platform::ScreenBuffer& screen = platform::LocalScreen();
  for (char c : text) {
    if (col >= 1 && col <= platform::kScreenCols) {
      screen.At(col, row) = platform::Cell{static_cast<uint8_t>(c), kBarAttr};
    }
    ++col;
  }
}

// A number right-aligned in a field, as Pascal's Write(n:width) gives it.
std::string RightAligned(int value, std::size_t width) {
  std::string text = std::to_string(value);
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

int CentredColumn(int centre, std::size_t length) { return centre - static_cast<int>(length / 2); }

void DrawNormalLayout() {
  const int minutes_on = MinutesOn();
  BarText(2, 24, Session.UserName + " ");
  BarText(CentredColumn(40, Session.DoorName.size()), 24, Session.DoorName);
  BarText(66, 24, "Time On  : " + RightAligned(minutes_on, 3));

  BarText(2, 25, "Security Level: " + std::to_string(Session.SecurityLevel));
  BarText(33, 25, "[HOME] For Help");
  const std::string speed =
      Session.BaudRate == 0 ? std::string("(LOCAL)") : "(" + std::to_string(Session.BaudRate) + ")";
  BarText(CentredColumn(55, speed.size()), 25, speed);
  const int16_t minutes_left = static_cast<int16_t>(Session.TimeLimit - minutes_on);
  BarText(66, 25, "Time Left :" + RightAligned(minutes_left, 3));
}

void DrawHelpLayout() {
  BarText(2, 24, "[F6] Take 5 Minutes");
  BarText(30, 24, "[ALT]+[D] Drop To DOS");
  BarText(65, 24, "[F9] Quit Door");
  BarText(2, 25, "[F7] Give 5 Minutes");
  BarText(30, 25, "[F10] Chat Mode");
}

void ClearBar() {
  platform::ScreenBuffer& screen = platform::LocalScreen();
  for (int row = kBarFirstRow; row <= kBarLastRow; ++row) {
    for (int col = 1; col <= platform::kScreenCols; ++col) screen.At(col, row) = platform::Cell{' ', kBarAttr};
  }
}

// Waits for a local key, giving the time slice away while none is there.
uint8_t WaitLocalKey() {
  while (!platform::LocalKeyPressed()) {
    platform::CheckTermination();
    platform::GetClock().Idle(100);
  }
  return platform::LocalReadKey();
}

// Collects output for DoorWrite in pieces that stay within the string limit.
class OutputBatch {
 public:
  void Add(char c) {
    text_.push_back(c);
    if (text_.size() >= 200) Flush();
  }
  void Add(std::string_view text) {
    for (char c : text) Add(c);
  }
  void Flush() {
    if (!text_.empty()) DoorWrite(text_);
    text_.clear();
  }

 private:
  std::string text_;
};

}  // namespace

void HideCursor() {
  ReadCursorShapeOnce();
  BiosSetCursorShape(kHiddenCursorShape);
}

void RestoreCursor() {
  ReadCursorShapeOnce();
  BiosSetCursorShape(SavedCursorShape);
}

void StatusLine(bool clear_first) {
  HideCursor();
  platform::TextWindow& crt = platform::Crt();
  const int cursor_col = crt.WhereX();
  const int cursor_row = crt.WhereY();
  const uint8_t attr = crt.TextAttr();

  if (clear_first) ClearBar();
  if (StatusHelp) {
    DrawHelpLayout();
  } else {
    DrawNormalLayout();
  }

  crt.Window(1, 1, platform::kScreenCols, kWorkLastRow);
  crt.GotoXY(cursor_col, cursor_row);
  crt.SetTextAttr(attr);
  RestoreCursor();
}

char ReadLocalKey() {
  const uint8_t key = WaitLocalKey();
  if (key != 0) return static_cast<char>(key);

  const uint8_t scan_code = WaitLocalKey();
  switch (scan_code) {
    case platform::kScanAltD:
      DosShell();
      break;
    case platform::kScanF6:
      Session.TimeLimit = static_cast<int16_t>(Session.TimeLimit - 5);
      StatusLine(false);
      break;
    case platform::kScanF7:
      Session.TimeLimit = static_cast<int16_t>(Session.TimeLimit + 5);
      StatusLine(false);
      break;
    case platform::kScanF9:
      ReportSessionEvent(SessionEvent::kSysopQuit);
      platform::Halt(0);
    case platform::kScanF10:
      if (!InChat) ChatMode();
      break;
    case platform::kScanHome:
      StatusHelp = !StatusHelp;
      StatusLine(true);
      break;
    default:
      break;  // unassigned extended keys are swallowed
  }
  return 0;
}

void RepaintScreenWith(bool ansi, const uint8_t* saved_image, int16_t cursor_col, int16_t cursor_row,
                       int16_t foreground, int16_t background) {
  ScreenColor(ansi, foreground, background);
  if (ansi && !Session.AnsiOn) {
    DoorWrite("\x1b[2J");
    StatusLine(false);
  } else {
    DoorClrScr();
  }
  // ANSI.SYS homes the cursor on ESC[2J, VT100-style terminals do not; the rows below
  // follow each other by wrap alone, so they must start in the top left corner.
  ScreenGotoXY(ansi, 1, 1);

  OutputBatch batch;
  uint8_t last_attr = 0;
  for (int row = 1; row <= kWorkLastRow; ++row) {
    const int last_col = row == kWorkLastRow ? platform::kScreenCols - 2 : platform::kScreenCols;
    for (int col = 1; col <= last_col; ++col) {
      const std::size_t offset = static_cast<std::size_t>((row - 1) * platform::kScreenCols + (col - 1)) * 2;
      const uint8_t ch = saved_image[offset];
      const uint8_t attr = saved_image[offset + 1];
      if (ansi && attr != last_attr) {
        last_attr = attr;
        batch.Add(AnsiColorSequence(attr));
      }
      batch.Add(static_cast<char>(ch));
    }
  }
  batch.Flush();

  ScreenColor(ansi, foreground, background);
  DoorWrite(" \b");
  ScreenGotoXY(ansi, cursor_col, cursor_row);
}

void RepaintScreen(const uint8_t* saved_image, int16_t cursor_col, int16_t cursor_row, int16_t foreground,
                   int16_t background) {
  RepaintScreenWith(Session.AnsiOn, saved_image, cursor_col, cursor_row, foreground, background);
}

void ScreenColor(bool ansi, int16_t foreground, int16_t background) {
  if (Session.AnsiOn || !ansi) {
    DoorColor(foreground, background);
    return;
  }
  DoorWrite(AnsiColorSequence(static_cast<uint16_t>((foreground & 0x0F) | ((background & 0x0F) << 4))));
}

void ScreenGotoXY(bool ansi, int16_t column, int16_t row) {
  if (Session.AnsiOn || !ansi) {
    DoorGotoXY(column, row);
    return;
  }
  DoorWrite("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}
