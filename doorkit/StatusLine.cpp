// The sysop's status bar on rows 24-25, with the local cursor hidden around it. The
// bar is drawn straight into the local screen buffer, so it never reaches the caller.
#include "doorkit/StatusLine.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "doorkit/CursorShape.h"
#include "doorkit/Session.h"
#include "doorkit/SessionTime.h"
#include "platform/screen/ScreenBuffer.h"
#include "platform/screen/TextWindow.h"

namespace doorkit {

bool StatusHelp = false;

namespace {

constexpr uint8_t kBarAttr = 112;  // black on light grey
constexpr int kBarFirstRow = 24;
constexpr int kBarLastRow = 25;
constexpr int kWorkLastRow = 23;

// Writes text into the bar at an absolute column; what would fall outside the screen's
// columns is left out, so a long name can neither wrap nor scroll the bar.
void BarText(int col, int row, std::string_view text) {
  platform::screen::ScreenBuffer& screen = platform::screen::LocalScreen();
  for (char c : text) {
    if (col >= 1 && col <= platform::screen::kScreenCols) {
      screen.At(col, row) = platform::screen::Cell{static_cast<uint8_t>(c), kBarAttr};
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
  platform::screen::ScreenBuffer& screen = platform::screen::LocalScreen();
  for (int row = kBarFirstRow; row <= kBarLastRow; ++row) {
    for (int col = 1; col <= platform::screen::kScreenCols; ++col)
      screen.At(col, row) = platform::screen::Cell{' ', kBarAttr};
  }
}

}  // namespace

void StatusLine(bool clear_first) {
  HideCursor();
  platform::screen::TextWindow& crt = platform::screen::Crt();
  const int cursor_col = crt.WhereX();
  const int cursor_row = crt.WhereY();
  const uint8_t attr = crt.TextAttr();

  if (clear_first) ClearBar();
  if (StatusHelp) {
    DrawHelpLayout();
  } else {
    DrawNormalLayout();
  }

  crt.Window(1, 1, platform::screen::kScreenCols, kWorkLastRow);
  crt.GotoXY(cursor_col, cursor_row);
  crt.SetTextAttr(attr);
  RestoreCursor();
}

}  // namespace doorkit
