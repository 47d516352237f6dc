// Chat between sysop and caller. The split form gives each side a pane with its own
// colour, word wrap and scrolling; the plain form runs both sides into one text flow.
// Only the sysop's ESC ends chat; bytes from the caller are never taken as sysop keys.
#include "doorkit/Chat.h"

#include <cstdint>
#include <string>

#include "doorkit/Output.h"
#include "doorkit/Repaint.h"
#include "doorkit/ScreenBlock.h"
#include "doorkit/Serial.h"
#include "doorkit/Session.h"
#include "doorkit/SessionEnd.h"
#include "doorkit/SessionEvents.h"
#include "doorkit/SessionTime.h"
#include "doorkit/StatusLine.h"
#include "doorkit/SysopKeys.h"
#include "doorkit/TermDetect.h"
#include "platform/Halt.h"
#include "platform/clock/Clock.h"
#include "platform/bios/LocalKeyboard.h"
#include "platform/screen/TextWindow.h"
#include "platform/screen/ScreenBuffer.h"

namespace doorkit {

namespace {

constexpr char kEsc = 0x1B;
constexpr char kCr = 0x0D;
constexpr char kBackspace = 0x08;
constexpr char kFormFeed = 0x0C;
constexpr char kBlank = ' ';
constexpr char kDoubleLine = static_cast<char>(0xCD);

constexpr int16_t kSysopColour = 15;
constexpr int16_t kCallerColour = 11;
constexpr int16_t kTitleColour = 10;
constexpr int16_t kFrameColour = 14;
constexpr int16_t kNoticeColour = 13;
constexpr int16_t kLineFull = 80;    // column reached once 79 characters fill a pane line
constexpr uint32_t kIdleMs = 100;    // longest sleep of one idle pass

uint8_t ChatScreen[platform::screen::kScreenBytes];
uint8_t ChatLines[4 * platform::screen::kScreenCols * 2];

// Whether the split form speaks ANSI although AnsiOn is false: the terminal answered
// the ANSI query (always so locally), so colour and cursor go out as sequences.
bool split_ansi = false;

enum class Side { None, Sysop, Caller };

struct Pane {
  Side side;
  int16_t colour;
  int16_t first_row;
  int16_t last_row;
  int16_t row_after_scroll;
  int16_t col;
  int16_t row;
};

// Resets InChat however chat ends (ESC, or a halt from a sysop key or carrier loss).
class InChatScope {
 public:
  InChatScope() { InChat = true; }
  ~InChatScope() { InChat = false; }
  InChatScope(const InChatScope&) = delete;
  InChatScope& operator=(const InChatScope&) = delete;
};

void WriteChar(char ch) { DoorWrite(std::string_view(&ch, 1)); }

std::string Repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

int LocalCursorRow() {
  platform::screen::TextWindow& crt = platform::screen::Crt();
  return crt.WindowTop() + crt.WhereY() - 1;
}

// The split form's carrier watch: as the supervised key read would at the start of its
// wait, a lost carrier is noticed when a key or byte arrives.
void CheckCarrierOnInput() {
  if (CarrierLost()) EndSession(SessionEvent::kCarrierLost, kCarrierLostMessage, false);
}

void IdlePass() {
  platform::CheckTermination();
  platform::clock::GetClock().Idle(kIdleMs);
}

// The split form. Each character is taken from the side it came from: the sysop's
// through ReadLocalKey (sysop commands run there and give 0), the caller's straight
// from the receive ring, so after a sysop command no byte of the caller is ever taken
// as the sysop's (which would let the caller's ESC end the chat). The loop sleeps in
// the idle wait while neither side types.
class SplitChat {
 public:
  void Run() {
    DrawScreen();
    for (;;) {
      if (platform::bios::LocalKeyPressed()) {
        CheckCarrierOnInput();
        StatusLine(false);
        const char ch = ReadLocalKey();
        if (ch == 0) {
          // A sysop command ran and may have moved the cursor or repainted the screen.
          last_writer_ = Side::None;
          continue;
        }
        if (ch == kFormFeed) continue;
        if (HandleChar(sysop_, ch)) return;
      } else if (Session.BaudRate != 0 && ComCharReady()) {
        CheckCarrierOnInput();
        StatusLine(false);
        const char ch = static_cast<char>(ComReadChar());
        if (ch == kFormFeed) continue;
        HandleChar(caller_, ch);
      } else {
        IdlePass();
      }
    }
  }

 private:
  void DrawScreen() {
    // A form feed clears a BBS terminal; VT100-style terminals need ESC[2J for that.
    DoorWrite("\x0c\x1b[2J");
    ScreenGotoXY(split_ansi, 1, 11);
    ScreenColor(split_ansi, kFrameColour, 0);
    DoorWrite(std::string(platform::screen::kScreenCols, kDoubleLine));
    ScreenGotoXY(split_ansi, 33, 11);
    DoorWrite("[");
    ScreenColor(split_ansi, kTitleColour, 0);
    DoorWrite(" Chat Mode ");
    ScreenColor(split_ansi, kFrameColour, 0);
    DoorWrite("]");
    ScreenGotoXY(split_ansi, 1, 1);
    ScreenColor(split_ansi, kSysopColour, 0);
  }

  // Returns true when the character ends the chat.
  bool HandleChar(Pane& pane, char ch) {
    if (last_writer_ != pane.side) {
      ScreenColor(split_ansi, pane.colour, 0);
      ScreenGotoXY(split_ansi, pane.col, pane.row);
      last_writer_ = pane.side;
    }
    if (pane.side == Side::Sysop && ch == kEsc) return true;
    if (ch == kCr || (ch == kBlank && pane.col == kLineFull - 1)) {
      NewLine(pane);
    } else if (ch == kBackspace) {
      if (pane.col != 1) {
        DoorWrite("\b \b");
        --pane.col;
      }
    } else if (pane.col < kLineFull) {
      WriteChar(ch);
      ++pane.col;
    } else {
      WrapLine(pane, ch);
    }
    return false;
  }

  void NewLine(Pane& pane) {
    ++pane.row;
    pane.col = 1;
    if (pane.row > pane.last_row) {
      ChatScroll(pane.colour);
      pane.row = pane.row_after_scroll;
    }
    ScreenGotoXY(split_ansi, pane.col, pane.row);
  }

  void WrapLine(Pane& pane, char ch) {
    ReadScreenBlock(1, pane.row, platform::screen::kScreenCols, pane.row, ChatLines);
    std::string line;
    for (int col = 1; col < kLineFull; ++col) line.push_back(static_cast<char>(ChatLines[(col - 1) * 2]));
    std::string fragment;
    ChatWrapWord(line, fragment, ch);
    NewLine(pane);
    DoorWrite(fragment);
    pane.col = static_cast<int16_t>(fragment.size() + 1);
  }

  Pane sysop_{Side::Sysop, kSysopColour, 1, 10, 5, 1, 1};
  Pane caller_{Side::Caller, kCallerColour, 12, 21, 16, 1, 12};
  Side last_writer_ = Side::None;
};

// Both sides' line end in the plain form: one blank line.
void PlainNewLine() {
  DoorWriteLn("");
  DoorWriteLn("");
}

void PlainChat() {
  DoorColor(kNoticeColour, 0);
  DoorWriteLn("");
  DoorWriteLn("Chat mode entered..........");
  DoorWriteLn("");

  int32_t reference = SecondsNow();
  for (;;) {
    if (CarrierLost()) {
      ReportSessionEvent(SessionEvent::kCarrierLost);
      platform::Halt(0);
    }
    const int32_t now = SecondsNow();
    if (ElapsedSeconds(reference, now) > 60) {
      StatusLine(false);
      reference = now;
    }
    bool had_input = false;
    if (platform::bios::LocalKeyPressed()) {
      had_input = true;
      DoorColor(kSysopColour, 0);
      const char ch = ReadLocalKey();
      if (ch == kEsc) break;
      if (ch == kCr) {
        PlainNewLine();
      } else if (ch == kBlank || ch == kBackspace) {
        WriteChar(ch);
      } else if (ch != 0) {
        ChatPutChar(ch);
      }
    }
    if (Session.BaudRate != 0 && ComCharReady()) {
      had_input = true;
      DoorColor(kCallerColour, 0);
      const char ch = static_cast<char>(ComReadChar());
      if (ch == kCr) {
        PlainNewLine();
      } else if (ch == kBlank || ch == kBackspace) {
        WriteChar(ch);
      } else {
        ChatPutChar(ch);
      }
    }
    if (!had_input) IdlePass();
  }

  InChat = false;
  DoorColor(kNoticeColour, 0);
  DoorWriteLn("");
  DoorWriteLn("Chat mode ended..........");
  platform::clock::GetClock().Delay(1000);
}

}  // namespace

void ChatWrapWord(std::string_view line, std::string& fragment, char ch) {
  fragment.clear();
  if (ch == kBlank) return;
  const std::size_t blank = line.find_last_of(kBlank);
  if (blank == std::string_view::npos) {
    DoorWriteLn("");
    fragment.push_back(ch);
    return;
  }
  const int position = static_cast<int>(blank) + 1;
  DoorWrite(Repeat("\b \b", kLineFull - position));
  fragment.assign(line.substr(blank + 1));
  fragment.push_back(ch);
}

void ChatScroll(int16_t colour) {
  const bool sysop_pane = colour == kSysopColour;
  const int16_t first_row = sysop_pane ? 1 : 12;
  const int16_t first_kept = sysop_pane ? 7 : 18;
  ReadScreenBlock(1, first_kept, platform::screen::kScreenCols, static_cast<int16_t>(first_kept + 3), ChatLines);

  ScreenGotoXY(split_ansi, 1, first_row);
  for (int i = 0; i < 10; ++i) DoorWriteLn("\x1b[K");
  ScreenGotoXY(split_ansi, 1, first_row);
  ScreenColor(split_ansi, colour, 0);
  for (int row = 0; row < 4; ++row) {
    std::string text;
    for (int col = 0; col < platform::screen::kScreenCols; ++col) {
      text.push_back(static_cast<char>(ChatLines[(row * platform::screen::kScreenCols + col) * 2]));
    }
    DoorWrite(text);
  }
}

void ChatPutChar(char ch) {
  platform::screen::TextWindow& crt = platform::screen::Crt();
  if (crt.WindowLeft() + crt.WhereX() - 1 != platform::screen::kScreenCols) {
    WriteChar(ch);
    return;
  }
  const int16_t row = static_cast<int16_t>(LocalCursorRow());
  uint8_t row_cells[(platform::screen::kScreenCols - 1) * 2];
  ReadScreenBlock(1, row, platform::screen::kScreenCols - 1, row, row_cells);
  int blank_col = 0;
  for (int col = platform::screen::kScreenCols - 1; col >= 2; --col) {
    if (row_cells[(col - 1) * 2] == kBlank) {
      blank_col = col;
      break;
    }
  }
  if (blank_col == 0) {
    WriteChar(ch);
    return;
  }
  DoorWrite(Repeat("\b \b", platform::screen::kScreenCols - 1 - blank_col));
  DoorWriteLn(" ");
  std::string word;
  for (int col = blank_col + 1; col <= platform::screen::kScreenCols - 1; ++col) {
    word.push_back(static_cast<char>(row_cells[(col - 1) * 2]));
  }
  DoorWrite(word);
  WriteChar(ch);
}

bool ChatSpeaksAnsi() { return InChat && split_ansi; }

void ChatMode() {
  InChatScope in_chat;
  platform::screen::TextWindow& crt = platform::screen::Crt();
  const int16_t cursor_col = static_cast<int16_t>(crt.WhereX());
  const int16_t cursor_row = static_cast<int16_t>(crt.WhereY());
  const int16_t foreground = DoorFg();
  const int16_t background = DoorBg();
  ReadScreenBlock(1, 1, platform::screen::kScreenCols, platform::screen::kScreenRows, ChatScreen);

  if (Session.AnsiOn || AnsiDetect()) {
    split_ansi = true;
    SplitChat chat;
    chat.Run();
    InChat = false;
  } else {
    split_ansi = false;
    PlainChat();
  }
  RepaintScreenWith(split_ansi, ChatScreen, cursor_col, cursor_row, foreground, background);
}

void RegisterChatKey() {
  SetSysopKeyAction(platform::bios::kScanF10, [] {
    if (!InChat) ChatMode();
  });
}

}  // namespace doorkit
