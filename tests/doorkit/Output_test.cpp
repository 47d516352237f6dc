// Door output: the local ANSI interpreter against the screen buffer, the colour
// sequences, and the bytes a remote caller receives.
#include "doorkit/Output.h"

#include <gtest/gtest.h>

#include <string>

#include "doorkit/Serial.h"
#include "doorkit/Session.h"
#include "platform/screen/TextWindow.h"
#include "platform/screen/ScreenBuffer.h"
#include "platform/screen/ScreenViews.h"
#include "support/platform/FakeClock.h"
#include "support/doorkit/SerialMemoryLine.h"

namespace {

using platform::screen::Crt;
using platform::screen::LocalScreen;

// Drives the door's output calls and checks both ends: cells, cursor and attribute on the local
// screen, and the bytes sent to a remote caller. Each test starts with a blank grey screen, a
// window of rows 1 to 23 and a reset interpreter, because a half-read sequence and the saved
// cursor outlive a single write. The remote fixture opens a line in memory on top of this setup,
// so the same calls can be compared byte for byte.
class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doorkit::Session = doorkit::SessionRecord{};
    LocalScreen().Fill(' ', 0x07);
    Crt().Window(1, 1, 80, 23);  // the door's working window
    Crt().SetTextAttr(0x07);
    Crt().SetBeepHandler([this] { ++beeps_; });
    doorkit::ResetLocalInterpreter();
  }
  void TearDown() override {
    doorkit::ResetLocalInterpreter();
    // The counting handler captures this fixture, so it must be replaced before the fixture is
    // destroyed.
    Crt().SetBeepHandler([] { platform::screen::BeepScreenViews(); });
  }

  // Columns and rows count from 1 as on the screen, hence the col - 1 for the string offset.
  static std::string Text(int col, int row, std::size_t length) {
    return LocalScreen().RowText(row).substr(static_cast<std::size_t>(col - 1), length);
  }

  int beeps_ = 0;
  testing_support::FakeClock clock_;
  testing_support::ScopedFakeClock scoped_clock_{clock_};
};

// One row of the table: the cursor and attribute are set, input is written in one call, and the
// state after it is compared. The length of text decides how many columns of text_row are checked,
// so a single space checks one cell only.
struct InterpreterCase {
  const char* name;
  int start_col, start_row;
  uint8_t start_attr;
  std::string input;
  int col, row;  // cursor after
  uint8_t attr;  // attribute after
  int text_row;  // a row to check, with its expected first characters
  std::string text;
};

TEST_F(OutputTest, InterpreterTable) {
  // ESC, [, 252 zeros and the 5 make exactly 255 characters. The ten zeros after them no longer
  // fit and are dropped, so the number reads 5 and the final H still moves to row 5.
  const std::string long_row = "\x1b[" + std::string(252, '0') + "5" + std::string(10, '0') + "H";
  // Some results need working out. Row 65541 wraps at 16 bits to 5, and 261 wraps at 8 bits to 5.
  // In ESC[1;;5m the empty number reads as 0 and undoes the bright bit before blink is set, giving
  // 87h. ESC[31m on 0Fh keeps the bright bit 8 and puts in red 4, giving 0Ch; ESC[44m on 8Fh keeps
  // blink and sets background 1, giving 9Fh. ESC[; ends at the semicolon, so 5H is printed as
  // text.
  const InterpreterCase cases[] = {
      {"plain text", 1, 1, 0x07, "abc", 4, 1, 0x07, 1, "abc"},
      {"ESC[m is dropped", 5, 5, 0x1E, "\x1b[m", 5, 5, 0x1E, 5, "    "},
      {"ESC[J is dropped", 5, 5, 0x1E, "\x1b[J", 5, 5, 0x1E, 5, "    "},
      {"ESC[; is dropped, the rest is text", 1, 1, 0x07, "\x1b[;5H", 3, 1, 0x07, 1, "5H "},
      {"ESC[0m resets", 1, 1, 0x9E, "\x1b[0m", 1, 1, 0x07, 1, " "},
      {"ESC[2J clears and homes", 1, 1, 0x07, "abc\x1b[2J", 1, 1, 0x07, 1, "   "},
      {"ESC[1J does nothing", 1, 1, 0x07, "abc\x1b[1J", 4, 1, 0x07, 1, "abc"},
      {"ESC[5;10H", 3, 3, 0x07, "\x1b[5;10H", 10, 5, 0x07, 3, " "},
      {"ESC[5H", 3, 3, 0x07, "\x1b[5H", 1, 5, 0x07, 3, " "},
      {"ESC[5;H does not move", 3, 3, 0x07, "\x1b[5;H", 3, 3, 0x07, 3, "   "},
      {"ESC[10F is ESC[10H", 3, 3, 0x07, "\x1b[10F", 1, 10, 0x07, 3, " "},
      {"ESC[H homes", 3, 3, 0x07, "\x1b[H", 1, 1, 0x07, 3, " "},
      {"row outside the window", 3, 3, 0x07, "\x1b[24;1H", 3, 3, 0x07, 3, " "},
      {"targets wrap at 8 bits", 3, 3, 0x07, "\x1b[261;2H", 2, 5, 0x07, 3, " "},
      {"numbers wrap at 16 bits", 3, 3, 0x07, "\x1b[65541H", 1, 5, 0x07, 3, " "},
      {"the escape buffer keeps 255 characters", 3, 3, 0x07, long_row, 1, 5, 0x07, 3, " "},
      {"ESC[3A on row 2 stays", 4, 2, 0x07, "\x1b[3A", 4, 2, 0x07, 2, " "},
      {"ESC[3A on row 10", 4, 10, 0x07, "\x1b[3A", 4, 7, 0x07, 2, " "},
      {"ESC[A ESC[B ESC[C ESC[D", 4, 4, 0x07, "\x1b[A\x1b[A\x1b[C\x1b[B\x1b[D\x1b[D", 3, 3, 0x07, 2, " "},
      {"ESC[A on row 1 stays", 4, 1, 0x07, "\x1b[A", 4, 1, 0x07, 2, " "},
      {"ESC[2C and ESC[4D", 4, 4, 0x07, "\x1b[2C\x1b[4D", 2, 4, 0x07, 2, " "},
      {"ESC[99C leaves the window", 4, 4, 0x07, "\x1b[99C", 4, 4, 0x07, 2, " "},
      {"ESC[1;;5m", 1, 1, 0x07, "\x1b[1;;5m", 1, 1, 0x87, 1, " "},
      {"trailing ; reads 0", 1, 1, 0x07, "\x1b[1;m", 1, 1, 0x07, 1, " "},
      {"foreground keeps bright", 1, 1, 0x0F, "\x1b[31m", 1, 1, 0x0C, 1, " "},
      {"background keeps blink", 1, 1, 0x8F, "\x1b[44m", 1, 1, 0x9F, 1, " "},
      {"colour digits swap red and blue", 1, 1, 0x07, "\x1b[0;36;41m", 1, 1, 0x43, 1, " "},
      {"unknown SGR numbers change nothing", 1, 1, 0x1E, "\x1b[4;7;38;48m", 1, 1, 0x1E, 1, " "},
      {"unknown final does nothing", 1, 1, 0x07, "\x1b[5z", 1, 1, 0x07, 1, "  "},
      {"ESC[2K does nothing", 1, 1, 0x07, "abcdef\x1b[3D\x1b[2K", 4, 1, 0x07, 1, "abcdef"},
      {"ESC[K clears to the end of the line", 1, 1, 0x07, "abcdef\x1b[3D\x1b[K", 4, 1, 0x07, 1, "abc   "},
      {"ESC x shows both", 1, 1, 0x07, "\x1bx", 3, 1, 0x07, 1, "\x1bx"},
      {"ESC ESC starts again", 1, 1, 0x07, "\x1b\x1b[1m", 2, 1, 0x0F, 1, "\x1b "},
      {"ESC BS writes BS as a control", 1, 1, 0x07, "\x1b\b", 1, 1, 0x07, 1, "\x1b "},
      {"ESC HT writes the glyph", 1, 1, 0x07, "\x1b\t", 3, 1, 0x07, 1, "\x1b\t"},
      {"BS in column 1", 1, 3, 0x07, "\b", 1, 3, 0x07, 3, " "},
      {"BS in column 10 erases column 9", 1, 1, 0x07, "abcdefghi\b", 9, 1, 0x07, 1, "abcdefgh  "},
      {"DEL erases like BS", 1, 1, 0x07, "ab\x7f", 2, 1, 0x07, 1, "a  "},
      {"tab from column 1", 1, 1, 0x07, "\t", 9, 1, 0x07, 1, "         "},
      {"tab from column 8", 8, 1, 0x07, "\tx", 10, 1, 0x07, 1, "        x "},
      {"tab from column 9", 9, 1, 0x07, "\t", 17, 1, 0x07, 1, " "},
      {"FF clears", 1, 1, 0x07, "abc\x0c", 1, 1, 0x07, 1, "   "},
      {"NUL is ignored", 1, 1, 0x07, std::string("a\0b", 3), 3, 1, 0x07, 1, "ab "},
      {"CR LF", 5, 1, 0x07, "x\r\n", 1, 2, 0x07, 1, "    x"},
  };
  for (const InterpreterCase& c : cases) {
    // Each row needs its own clean screen and interpreter. The start cursor and attribute are set
    // after this call, since it sets the attribute itself.
    SetUp();
    Crt().GotoXY(c.start_col, c.start_row);
    Crt().SetTextAttr(c.start_attr);
    doorkit::LocalWrite(c.input);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Crt().WhereX(), c.col);
    EXPECT_EQ(Crt().WhereY(), c.row);
    EXPECT_EQ(Crt().TextAttr(), c.attr);
    EXPECT_EQ(Text(1, c.text_row, c.text.size()), c.text);
  }
}

TEST_F(OutputTest, TextTakesTheAttributeOfItsSequence) {
  doorkit::LocalWrite("a\x1b[1;33;44mb\x1b[0mc");
  EXPECT_EQ(LocalScreen().At(1, 1).attr, 0x07);
  // Bright (8) with yellow (6) gives foreground 14, and blue gives background 1: 1Eh. The cells on
  // either side show that the change applies only between the two sequences.
  EXPECT_EQ(LocalScreen().At(2, 1).attr, 0x1E);
  EXPECT_EQ(LocalScreen().At(3, 1).attr, 0x07);
}

TEST_F(OutputTest, ClearScreenLeavesTheStatusRows) {
  // Row 24 lies below the window, so the mark placed here must survive a clear sent through the
  // interpreter.
  LocalScreen().At(1, 24).ch = 'S';
  doorkit::LocalWrite("abc\x1b[2J");
  EXPECT_EQ(Text(1, 24, 1), "S");
}

TEST_F(OutputTest, ASequenceMaySpanSeveralWrites) {
  // The four pieces join to ESC[12;4H followed by x, so x lands in row 12, column 4. Row 1 staying
  // blank shows that no piece was printed as text.
  doorkit::LocalWrite("\x1b");
  doorkit::LocalWrite("[1");
  doorkit::LocalWrite("2;4");
  doorkit::LocalWrite("Hx");
  EXPECT_EQ(Text(4, 12, 1), "x");
  EXPECT_EQ(Text(1, 1, 3), "   ");
}

TEST_F(OutputTest, SavedCursorStartsAtTheTopLeftAndTakesNoParameters) {
  Crt().GotoXY(7, 8);
  // Nothing has been saved since the reset, so a restore goes to the top left.
  doorkit::LocalWrite("\x1b[u");
  EXPECT_EQ(Crt().WhereX(), 1);
  EXPECT_EQ(Crt().WhereY(), 1);
  Crt().GotoXY(7, 8);
  doorkit::LocalWrite("\x1b[s\x1b[H\x1b[u");
  EXPECT_EQ(Crt().WhereX(), 7);
  EXPECT_EQ(Crt().WhereY(), 8);
  Crt().GotoXY(2, 2);
  // Had ESC[1s saved, the position kept would now be 2,2. The plain ESC[u below still returns to
  // 7,8, which shows that the earlier save was left alone.
  doorkit::LocalWrite("\x1b[1s\x1b[H\x1b[1u");
  EXPECT_EQ(Crt().WhereX(), 1) << "ESC[1s saves nothing and ESC[1u restores nothing";
  EXPECT_EQ(Crt().WhereY(), 1);
  doorkit::LocalWrite("\x1b[u");
  EXPECT_EQ(Crt().WhereX(), 7);
  EXPECT_EQ(Crt().WhereY(), 8);
}

TEST(AnsiColorSequenceTest, Table) {
  struct Case {
    uint16_t attribute;
    const char* sequence;
  };
  // Every sequence starts with 0, then adds 5 for bit 7 and 1 for bit 3, then the two colours with
  // red and blue swapped. For 8Ch that is 5, 1, 31 for foreground 4 and 40 for background 0. 107h
  // gives the same as 07h, as only the low byte counts.
  const Case cases[] = {
      {0x1E, "\x1b[0;1;33;44m"}, {0x07, "\x1b[0;37;40m"}, {0x8C, "\x1b[0;5;1;31;40m"},
      {0x0E, "\x1b[0;1;33;40m"}, {0x71, "\x1b[0;34;47m"}, {0x00, "\x1b[0;30;40m"},
      {0xFF, "\x1b[0;5;1;37;47m"}, {0x107, "\x1b[0;37;40m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    EXPECT_EQ(doorkit::AnsiColorSequence(c.attribute), c.sequence);
  }
}

TEST_F(OutputTest, EverySequenceGivesBackItsAttributeLocally) {
  for (int attribute = 0; attribute < 256; ++attribute) {
    // The start attribute must differ from the expected one, or a sequence that did nothing would
    // pass; 07h therefore starts from 70h.
    Crt().SetTextAttr(attribute == 0x07 ? 0x70 : 0x07);
    doorkit::LocalWrite(doorkit::AnsiColorSequence(static_cast<uint16_t>(attribute)));
    EXPECT_EQ(Crt().TextAttr(), attribute);
  }
}

TEST_F(OutputTest, LocalColoursAndAnsiOff) {
  doorkit::DoorColor(14, 1);
  EXPECT_EQ(doorkit::DoorFg(), 14);
  EXPECT_EQ(doorkit::DoorBg(), 1);
  doorkit::DoorGotoXY(5, 12);
  EXPECT_EQ(Crt().WhereX(), 5);
  EXPECT_EQ(Crt().WhereY(), 12);
  // From here the colour and cursor calls must leave the attribute at 1Eh (14 on 1) and the row at
  // 12.
  doorkit::Session.AnsiOn = false;
  doorkit::DoorColor(4, 0);
  doorkit::DoorGotoXY(1, 1);
  EXPECT_EQ(Crt().TextAttr(), 0x1E) << "no colour change with ANSI off";
  EXPECT_EQ(Crt().WhereY(), 12) << "no cursor move with ANSI off";
}

TEST_F(OutputTest, WriteLnEndsTheLineInGreyAndKeepsTheColour) {
  Crt().SetTextAttr(0x1E);
  doorkit::DoorWriteLn("hi");
  EXPECT_EQ(Text(1, 1, 3), "hi ");
  EXPECT_EQ(LocalScreen().At(1, 1).attr, 0x1E);
  EXPECT_EQ(Crt().WhereX(), 1);
  EXPECT_EQ(Crt().WhereY(), 2);
  EXPECT_EQ(Crt().TextAttr(), 0x1E);
  // On the last row of the window the line end scrolls. The new bottom row must be filled with 07h
  // and not with the text colour 1Eh, or a coloured bar would appear.
  Crt().GotoXY(1, 23);
  doorkit::DoorWriteLn("");  // the window scrolls with the line end's grey on black
  EXPECT_EQ(LocalScreen().At(1, 23).attr, 0x07);
}

TEST_F(OutputTest, LocalBellBeeps) {
  doorkit::DoorBell();
  EXPECT_EQ(beeps_, 1);
  // The bell must not leave a glyph in the first cell.
  EXPECT_EQ(Text(1, 1, 1), " ");
}

TEST_F(OutputTest, LongTextIsCutAt255) {
  doorkit::DoorWrite(std::string(300, 'x'));
  // 255 characters fill three rows of 80 and 15 columns of the fourth, leaving the cursor in
  // column 16. All 300 would have reached column 61.
  EXPECT_EQ(Crt().WhereY(), 4);
  EXPECT_EQ(Crt().WhereX(), 255 - 3 * 80 + 1);
}

// The caller's side: bytes the door hands to the UART.
class RemoteOutputTest : public OutputTest {
 protected:
  void SetUp() override {
    // The base setup runs first because it replaces the whole session record, which would wipe
    // whatever opening the line had set in it.
    OutputTest::SetUp();
    ASSERT_TRUE(line_.OpenForRemoteCaller(2400));
    // Empties the record of sent bytes, so that the first check in a test sees only its own
    // output.
    line_.TakeSent();
  }
  void TearDown() override {
    doorkit::ComClose();
    OutputTest::TearDown();
  }
  testing_support::SerialMemoryLine line_{1};
};

TEST_F(RemoteOutputTest, WriteLnSendsTheLineEndInGreyThenTheColourAgain) {
  Crt().SetTextAttr(0x0E);
  doorkit::DoorWriteLn("Hello");
  // The grey sequence goes before CR LF, so a terminal that scrolls fills the new row in grey; the
  // second sequence then brings back 0Eh. With ANSI off only the text and CR LF are sent.
  EXPECT_EQ(line_.TakeSent(), "Hello\x1b[0;37;40m\r\n\x1b[0;1;33;40m");
  doorkit::Session.AnsiOn = false;
  doorkit::DoorWriteLn("Hi");
  EXPECT_EQ(line_.TakeSent(), "Hi\r\n");
}

TEST_F(RemoteOutputTest, ColourGotoAndClearSequences) {
  doorkit::DoorColor(12, 1);
  EXPECT_EQ(line_.TakeSent(), "\x1b[0;1;31;44m");
  doorkit::DoorColor(12, 1);  // sent again even when nothing changes
  EXPECT_EQ(line_.TakeSent(), "\x1b[0;1;31;44m");
  // The arguments are column then row, but the sequence carries the row first: 5, 12 becomes 12;5.
  doorkit::DoorGotoXY(5, 12);
  EXPECT_EQ(line_.TakeSent(), "\x1b[12;5H");
  doorkit::DoorClrScr();
  EXPECT_EQ(line_.TakeSent(), "\x1b[2J\x1b[H") << "a terminal that does not home on ESC[2J is homed";
  EXPECT_EQ(platform::screen::Crt().WhereX(), 1);
  EXPECT_EQ(platform::screen::Crt().WhereY(), 1);
  doorkit::DoorWrite("\x1b[1mtext");
  EXPECT_EQ(line_.TakeSent(), "\x1b[1mtext");
  // With ANSI off, colour and cursor calls send no bytes at all, while a clear still reaches the
  // caller as a form feed.
  doorkit::Session.AnsiOn = false;
  doorkit::DoorColor(7, 0);
  doorkit::DoorGotoXY(1, 1);
  EXPECT_EQ(line_.TakeSent(), "");
  doorkit::DoorClrScr();
  EXPECT_EQ(line_.TakeSent(), "\x0c");
}

TEST_F(RemoteOutputTest, BellGoesToTheCallerOnly) {
  doorkit::DoorBell();
  EXPECT_EQ(line_.TakeSent(), "\a");
  // With a caller on the line the local handler must stay silent, the opposite of the local bell
  // test.
  EXPECT_EQ(beeps_, 0);
}

}  // namespace
