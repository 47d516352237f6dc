// Chat against the local screen buffer: the split form's panes, word wrap and
// scrolling, the end by the sysop's ESC, and the plain form's word wrap.
#include "doorkit/Chat.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>
#include <string>

#include "doorkit/Output.h"
#include "doorkit/ScreenBlock.h"
#include "doorkit/Serial.h"
#include "doorkit/Session.h"
#include "doorkit/StatusLine.h"
#include "doorkit/SysopKeys.h"
#include "platform/Halt.h"
#include "platform/bios/LocalKeyboard.h"
#include "platform/screen/TextWindow.h"
#include "support/doorkit/ConsoleScreenFixture.h"
#include "support/doorkit/SerialMemoryLine.h"
#include "support/platform/RunToHalt.h"

namespace {

using testing_support::ConsoleScreenTest;

constexpr char kEsc = 0x1B;
const std::string kDoubleLine(1, static_cast<char>(0xCD));

// ChatMode returns only when chat is over, so whatever a test wants to see or do in the middle of
// chat has to run inside the clock's on_wait callback.
class ChatTest : public ConsoleScreenTest {
 protected:
  // Runs chat with the sysop's keys; a key typed by the check hook (while chat still
  // runs) sees the screen as it is then. Chat ends with the final ESC.
  void ChatWithKeys(const std::string& keys) {
    keyboard_.Type(keys);
    int idle_guard = 0;
    // Runs at each wait of the chat. The first wait with an empty keyboard runs the hook, so all
    // of the test's keys have been taken by then. The sixth empty wait after that types ESC, which
    // gives the chat some idle passes and still ends it when a check fails.
    clock_.on_wait = [&] {
      if (keyboard_.Empty() && on_idle) {
        // The hook is moved out and on_idle cleared before the call, so it runs once even though
        // waits go on.
        auto hook = std::move(on_idle);
        on_idle = nullptr;
        hook();
      } else if (keyboard_.Empty() && ++idle_guard > 5) {
        keyboard_.Type(std::string(1, kEsc));
      }
    };
    doorkit::ChatMode();
    // The callback refers to idle_guard on this stack frame, so it must not outlive the call.
    clock_.on_wait = nullptr;
  }

  // Set this before each ChatWithKeys call; it is used up by the first idle wait. Left empty, the
  // chat just runs until the ESC.
  std::function<void()> on_idle;
};

// The title row is 32 line glyphs, 13 characters of title and 35 more glyphs, 80 in all. The
// brackets therefore stand in columns 33 and 45 in the line's colour 14, and the text between
// them, columns 34 to 44, is in colour 10.
TEST_F(ChatTest, SplitScreenHasTitleLineAndSysopPaneInWhite) {
  platform::screen::TextWindow& crt = platform::screen::Crt();
  on_idle = [&] {
    std::string title;
    for (int i = 0; i < 32; ++i) title += kDoubleLine;
    title += "[ Chat Mode ]";
    for (int i = 0; i < 35; ++i) title += kDoubleLine;
    EXPECT_EQ(platform::screen::LocalScreen().RowText(11), title);
    EXPECT_EQ(AttrAt(1, 11), 14);
    EXPECT_EQ(AttrAt(33, 11), 14);
    EXPECT_EQ(AttrAt(34, 11), 10);
    EXPECT_EQ(AttrAt(44, 11), 10);
    EXPECT_EQ(AttrAt(45, 11), 14);
    EXPECT_EQ(TextAt(1, 1, 4), "Hi! ");
    EXPECT_EQ(AttrAt(1, 1), 15);
    EXPECT_TRUE(doorkit::InChat);
    EXPECT_EQ(crt.WhereX(), 4);
    EXPECT_EQ(crt.WhereY(), 1);
  };
  ChatWithKeys("Hi!");
  EXPECT_FALSE(doorkit::InChat);
}

// The g would land in column 80, so bcdef is wiped from columns 75 to 79 and written again at the
// start of row 2. With g and h that makes seven letters and leaves the cursor in column 8.
TEST_F(ChatTest, AWordReachingTheEdgeMovesWholeToTheNextRow) {
  // Blank in column 74, a five-letter word in 75-79, then one more letter.
  const std::string line = std::string(73, 'a') + " bcdef";
  on_idle = [&] {
    EXPECT_EQ(TextAt(1, 1, 80), std::string(73, 'a') + std::string(7, ' '));
    EXPECT_EQ(TextAt(1, 2, 8), "bcdefgh ");
    EXPECT_EQ(platform::screen::Crt().WhereX(), 8);
  };
  ChatWithKeys(line + "gh");
}

// With no blank to break at, nothing moves: the 79 x stay, column 80 stays empty and y opens row
// 2.
TEST_F(ChatTest, ALineWithoutBlankBreaksBeforeTheCharacterThatDidNotFit) {
  on_idle = [&] {
    EXPECT_EQ(TextAt(1, 1, 80), std::string(79, 'x') + " ");
    EXPECT_EQ(TextAt(1, 2, 3), "yz ");
  };
  ChatWithKeys(std::string(79, 'x') + "yz");
}

TEST_F(ChatTest, BlanksAtTheLineEndStartANewLineAndAreNotWritten) {
  struct Case {
    const char* what;
    std::string keys;
  };
  for (const Case& c : {Case{"blank in column 79", std::string(78, 'x') + " q"},
                        Case{"blank on a full line", std::string(79, 'x') + " q"}}) {
    // Clears what the previous case left, so that each case finds the same empty rows.
    platform::screen::LocalScreen().Fill(' ', 0x07);
    on_idle = [&] {
      EXPECT_EQ(TextAt(80, 1, 1), " ") << c.what;
      EXPECT_EQ(TextAt(1, 2, 2), "q ") << c.what;
    };
    ChatWithKeys(c.keys);
  }
}

// The two leading backspaces meet column 1 and change nothing; the third takes away the b, and c
// is written in its place.
TEST_F(ChatTest, BackspaceErasesButNotPastColumnOne) {
  on_idle = [&] { EXPECT_EQ(TextAt(1, 1, 3), "ac "); };
  ChatWithKeys("\b\bab\bc");
}

// The sysop's pane is rows 1 to 10. Ten lines fill it, and the Enter after row10 moves rows 7 to
// 10 up to rows 1 to 4, blanks the rest and goes on in row 5.
TEST_F(ChatTest, EnterOnTheLastPaneRowKeepsItsLastFourRows) {
  std::string keys;
  for (char row = '1'; row <= '9'; ++row) keys += std::string("row") + row + "\r";
  keys += "row10\rnext";
  on_idle = [&] {
    EXPECT_EQ(TextAt(1, 1, 6), "row7  ");
    EXPECT_EQ(TextAt(1, 2, 6), "row8  ");
    EXPECT_EQ(TextAt(1, 3, 6), "row9  ");
    EXPECT_EQ(TextAt(1, 4, 6), "row10 ");
    EXPECT_EQ(TextAt(1, 5, 6), "next  ");
    for (int row = 6; row <= 10; ++row) EXPECT_EQ(TextAt(1, row, 80), std::string(80, ' ')) << "row " << row;
    EXPECT_EQ(TextAt(33, 11, 1), "[");  // the title line is not touched
    EXPECT_EQ(AttrAt(1, 5), 15);
  };
  ChatWithKeys(keys);
}

// The keys queue up as a, form feed, F10, b. Finding b right beside a, in the same colour and
// under the same title, shows that neither key in between cleared the pane or moved the cursor.
TEST_F(ChatTest, FormFeedIsIgnoredAndF10DuringChatDoesNothing) {
  doorkit::RegisterChatKey();  // F10 as the kit's start-up sets it
  keyboard_.Type("a\x0c");
  keyboard_.PressExtended(platform::bios::kScanF10);
  on_idle = [&] {
    EXPECT_EQ(TextAt(1, 1, 3), "ab ");
    EXPECT_EQ(TextAt(33, 11, 13), "[ Chat Mode ]");
    EXPECT_EQ(AttrAt(2, 1), 15);
  };
  ChatWithKeys("b");
}

// F7 is handled before the w is typed. The status bar is redrawn in row 25, and the w must still
// land in column 1 of the sysop's pane in white, so the redraw has to put cursor and colour back.
TEST_F(ChatTest, SysopKeysWorkDuringChat) {
  keyboard_.PressExtended(platform::bios::kScanF7);
  on_idle = [&] {
    EXPECT_EQ(doorkit::Session.TimeLimit, 65);
    EXPECT_EQ(TextAt(66, 25, 14), "Time Left : 65");
    EXPECT_EQ(TextAt(1, 1, 2), "w ");
    EXPECT_EQ(AttrAt(1, 1), 15);
  };
  ChatWithKeys("w");
}

TEST_F(ChatTest, EscPutsTheScreenAndCursorBack) {
  platform::screen::TextWindow& crt = platform::screen::Crt();
  doorkit::DoorColor(14, 1);
  doorkit::DoorWrite("Menu line one");
  doorkit::DoorGotoXY(1, 23);
  doorkit::DoorColor(2, 0);
  doorkit::DoorWrite("Your choice: ");
  doorkit::StatusLine(true);
  // Taken after the status bar is drawn and before chat starts, as the picture the screen must
  // return to.
  std::array<uint8_t, platform::screen::kScreenBytes> before{};
  doorkit::ReadScreenBlock(1, 1, 80, 25, before.data());

  ChatWithKeys("hello there\rsecond line");

  std::array<uint8_t, platform::screen::kScreenBytes> after{};
  doorkit::ReadScreenBlock(1, 1, 80, 25, after.data());
  // Rows 1-23 come back except the two cells the repaint leaves out at the end.
  const std::size_t repainted = (22 * 80 + 78) * 2;
  // Compares 3676 bytes, two for each cell: 22 full rows and 78 columns of row 23. When all agree,
  // the mismatch position equals that length; otherwise it is the offset of the first changed
  // byte.
  const auto differ = std::mismatch(before.begin(), before.begin() + repainted, after.begin());
  EXPECT_EQ(differ.first - before.begin(), static_cast<std::ptrdiff_t>(repainted)) << "first changed byte";
  // The prompt is 13 characters long, so the cursor belongs in column 14 again.
  EXPECT_EQ(crt.WhereX(), 14);
  EXPECT_EQ(crt.WhereY(), 23);
  EXPECT_EQ(doorkit::DoorFg(), 2);
  EXPECT_FALSE(doorkit::InChat);
}

// A local session whose drop file said no ANSI still gets the split form, drawn with
// its colours and cursor positions on the local screen.
TEST_F(ChatTest, LocalSessionWithoutAnsiStillGetsTheSplitForm) {
  doorkit::Session.AnsiOn = false;
  doorkit::DoorWrite("before chat");
  on_idle = [&] {
    EXPECT_EQ(TextAt(33, 11, 13), "[ Chat Mode ]");
    EXPECT_EQ(AttrAt(34, 11), 10);
    EXPECT_EQ(TextAt(1, 1, 5), "hey  ");
    EXPECT_EQ(AttrAt(1, 1), 15);
  };
  ChatWithKeys("hey");
  EXPECT_EQ(TextAt(1, 1, 12), "before chat ");
  EXPECT_EQ(AttrAt(1, 1), 0x07);
  EXPECT_EQ(platform::screen::Crt().WhereX(), 12);
  EXPECT_EQ(platform::screen::Crt().WhereY(), 1);
}

// A remote caller on COM1 behind a memory line. Each step runs at one idle pass of the
// chat loop: the caller's bytes arrive, the sysop types, or the screen is checked.
class RemoteChatTest : public ConsoleScreenTest {
 protected:
  RemoteChatTest() { EXPECT_TRUE(line_.OpenForRemoteCaller(2400)); }
  // This body runs before line_ is destroyed, so the port is closed while its memory line still
  // exists.
  ~RemoteChatTest() override { doorkit::ComClose(); }

  // Steps start once the chat is ready for input (by default at once).
  void ChatWithSteps(std::vector<std::function<void()>> steps, std::function<bool()> ready = nullptr) {
    std::size_t next = 0;
    int idle_guard = 0;
    // Runs at most one step per wait, and only with an empty keyboard, so keys typed by one step
    // are taken before the next step looks at the screen. While ready returns false neither the
    // steps nor the closing ESC come, so it must become true at some point.
    clock_.on_wait = [&] {
      if (!keyboard_.Empty() || (ready && !ready())) return;
      if (next < steps.size()) {
        steps[next++]();
      } else if (++idle_guard > 5) {
        keyboard_.Type(std::string(1, kEsc));
      }
    };
    doorkit::ChatMode();
    clock_.on_wait = nullptr;
    // The checks live inside the steps; without this count a chat that ended early would pass with
    // its checks never run.
    EXPECT_EQ(next, steps.size()) << "chat ended before every step ran";
  }

  testing_support::SerialMemoryLine line_{1};
};

// The writers alternate: caller, sysop, caller. The caller's second text must go on at column 6 of
// row 12, behind Hello, which shows that each pane keeps its own cursor and colour.
TEST_F(RemoteChatTest, CallerWritesInTheLowerPaneAndItsEscDoesNotEndChat) {
  ChatWithSteps({
      [&] { line_.Inject("Hello"); },
      [&] { keyboard_.Type("Hi"); },
      [&] { line_.Inject(std::string("\x1b") + "x\x0c" + std::string(1, '\0') + "y"); },
      [&] {
        EXPECT_TRUE(doorkit::InChat);
        EXPECT_EQ(TextAt(1, 1, 3), "Hi ");
        EXPECT_EQ(AttrAt(1, 1), 15);
        EXPECT_EQ(TextAt(1, 12, 5), "Hello");
        EXPECT_EQ(AttrAt(1, 12), 11);
        EXPECT_EQ(AttrAt(6, 12), 11);
        // The caller's ESC and x show as glyphs; the form feed is dropped.
        EXPECT_EQ(TextAt(6, 12, 3), "\x1bxy");
        EXPECT_NE(line_.Sent().find(std::string("\x1b[12;1H")), std::string::npos);
        // The length is given because the text holds a NUL. ESC, x, NUL and y are found side by
        // side, so the form feed between x and NUL was not sent, while on the local screen the NUL
        // takes no cell.
        EXPECT_NE(line_.Sent().find(std::string("\x1bx\0y", 4)), std::string::npos) << "the NUL goes out";
      },
  });
}

// The ESC arrives straight after a sysop's key but still counts as the caller's: it takes column 1
// of row 12 as a glyph, which puts abc in columns 2 to 4, and the sysop's pane stays empty.
TEST_F(RemoteChatTest, ACallersBytesAfterASysopKeyStayInTheCallersPane) {
  ChatWithSteps(
      {
          [&] { keyboard_.PressExtended(platform::bios::kScanF7); },
          [&] { line_.Inject("\x1b" "abc");
          },
          [&] {
            EXPECT_TRUE(doorkit::InChat) << "a caller's ESC after a sysop key ended chat";
            EXPECT_EQ(doorkit::Session.TimeLimit, 65);
            EXPECT_EQ(TextAt(1, 1, 4), "    ");
            EXPECT_EQ(TextAt(2, 12, 3), "abc");
            EXPECT_EQ(AttrAt(2, 12), 11);
          },
      });
}

// The caller's pane is rows 12 to 21. Ten lines fill it, and the last Enter keeps c18 to c21 in
// rows 12 to 15, so the next text goes to row 16 while the sysop's row 1 stays as it was.
TEST_F(RemoteChatTest, CallersEnterOnRowTwentyOneScrollsOnlyTheCallersPane) {
  std::string lines;
  for (int n = 12; n <= 21; ++n) lines += "c" + std::to_string(n) + "\r";
  ChatWithSteps({
      [&] { keyboard_.Type("sysop"); },
      [&] { line_.Inject(lines + "more"); },
      [&] {
        EXPECT_EQ(TextAt(1, 1, 6), "sysop ");
        EXPECT_EQ(TextAt(1, 12, 4), "c18 ");
        EXPECT_EQ(TextAt(1, 15, 4), "c21 ");
        EXPECT_EQ(TextAt(1, 16, 5), "more ");
        for (int row = 17; row <= 21; ++row) EXPECT_EQ(TextAt(1, row, 80), std::string(80, ' ')) << "row " << row;
        EXPECT_EQ(TextAt(33, 11, 13), "[ Chat Mode ]");
      },
  });
}

TEST_F(RemoteChatTest, PlainFormForATerminalWithoutAnsi) {
  doorkit::Session.AnsiOn = false;
  doorkit::DoorWrite("menu");
  line_.TakeSent();
  // The steps hold back until the opening line has been sent, so the caller's bytes reach the chat
  // itself and not the ANSI query that goes out before it.
  ChatWithSteps(
      {
      [&] {
        // The ANSI query went out and nobody answered it.
        EXPECT_NE(line_.Sent().find("\x1b[6n"), std::string::npos);
      },
      [&] { line_.Inject("from caller\r"); },
      [&] { keyboard_.Type("from sysop"); },
      [&] {
        const std::string sent = line_.Sent();
        EXPECT_NE(sent.find("Chat mode entered..........\r\n\r\n"), std::string::npos);
        // The caller's single Enter comes out as two line ends ahead of the sysop's text.
        EXPECT_NE(sent.find("from caller\r\n\r\nfrom sysop"), std::string::npos);
        EXPECT_EQ(sent.find("\x1b[0;"), std::string::npos) << "no colour goes to a terminal without ANSI";
        EXPECT_TRUE(doorkit::InChat);
        // 65 seconds after the start is one full minute online. The bar is checked in a separate
        // step because the chat loop has to run again before it can redraw it.
        clock_.SetSecondsSinceMidnight(kStartSeconds + 65);
      },
      [&] { EXPECT_EQ(TextAt(66, 24, 14), "Time On  :   1") << "the bar is refreshed once a minute"; },
      },
      [&] { return line_.Sent().find("Chat mode entered") != std::string::npos; });
  const std::string sent = line_.Sent();
  EXPECT_NE(sent.find("Chat mode ended.........."), std::string::npos);
  EXPECT_FALSE(doorkit::InChat);
}

TEST_F(RemoteChatTest, PlainFormEndsSilentlyWhenTheCarrierDrops) {
  doorkit::Session.AnsiOn = false;
  bool dropped = false;
  // The carrier drops once, and only after the opening line is out, so the loss falls within the
  // plain chat loop. ChatWithSteps does not fit here, since the chat ends in a halt instead of
  // returning.
  clock_.on_wait = [&] {
    if (!dropped && line_.Sent().find("Chat mode entered") != std::string::npos) {
      dropped = true;
      line_.SetCarrier(false);
    }
  };
  EXPECT_EQ(testing_support::RunToHalt(doorkit::ChatMode), 0) << "chat went on without a carrier";
  clock_.on_wait = nullptr;
  EXPECT_EQ(line_.Sent().find("Carrier"), std::string::npos);
  EXPECT_FALSE(doorkit::InChat);
}

TEST_F(RemoteChatTest, SplitFormNoticesALostCarrierWhenAKeyArrives) {
  int waits = 0;
  // The carrier is gone from the first wait on, but the chat must idle on until the x typed at the
  // third wait makes it look. A halt before that would leave waits below 3.
  clock_.on_wait = [&] {
    if (++waits == 1) line_.SetCarrier(false);
    if (waits == 3) keyboard_.Type("x");
  };
  EXPECT_EQ(testing_support::RunToHalt(doorkit::ChatMode), 0) << "chat went on without a carrier";
  clock_.on_wait = nullptr;
  EXPECT_GE(waits, 3) << "the carrier is watched only when input arrives";
  EXPECT_NE(line_.Sent().find("Loss of Carrier Detected!  Returning to BBS!"), std::string::npos);
  EXPECT_FALSE(doorkit::InChat);
}

// These tests call ChatPutChar directly, without ChatMode, on text that DoorWrite has already put
// on the screen.
class ChatPutCharTest : public ConsoleScreenTest {};

// The eight letters b to i stand in columns 72 to 79. The j meets column 80, so the word is
// blanked there and written on row 2 with the j added, nine letters in all.
TEST_F(ChatPutCharTest, MovesTheWordAtColumnEightyToTheNextLine) {
  doorkit::DoorWrite(std::string(70, 'a') + " bcdefghi");  // cursor now in column 80
  doorkit::ChatPutChar('j');
  EXPECT_EQ(TextAt(1, 1, 80), std::string(70, 'a') + std::string(10, ' '));
  EXPECT_EQ(TextAt(1, 2, 10), "bcdefghij ");
  EXPECT_EQ(platform::screen::Crt().WhereX(), 10);
}

// The only blank is in column 1, and breaking there would move the whole row. So b is written in
// column 80 and the cursor wraps to row 2.
TEST_F(ChatPutCharTest, LeavesTheLineAloneWhenItHasNoBlankAfterColumnOne) {
  doorkit::DoorWrite(" " + std::string(78, 'a'));
  doorkit::ChatPutChar('b');
  EXPECT_EQ(TextAt(80, 1, 1), "b");
  EXPECT_EQ(platform::screen::Crt().WhereX(), 1);
  EXPECT_EQ(platform::screen::Crt().WhereY(), 2);
}

// The cursor is in column 4 here, so the blank before it causes no move.
TEST_F(ChatPutCharTest, WritesPlainlyBeforeColumnEighty) {
  doorkit::DoorWrite("ab ");
  doorkit::ChatPutChar('c');
  EXPECT_EQ(TextAt(1, 1, 5), "ab c ");
}

}  // namespace
