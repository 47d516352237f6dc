// The door's menu: centring, numbers, the menu file and its macros, the menu in its
// three styles, the menu keys, the farewell line and the fatal-error display, read
// off the local screen.
#include "door/Menu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "door/Bank.h"
#include "door/DoorState.h"
#include "door/FatalError.h"
#include "door/ScreenText.h"
#include "doorkit/Output.h"
#include "doorkit/Serial.h"
#include "doorkit/Session.h"
#include "platform/dos/DosFile.h"
#include "platform/screen/TextWindow.h"
#include "support/door/DoorTestBed.h"
#include "support/doorkit/SerialMemoryLine.h"

namespace {

using door_test::AttrAt;
using door_test::FindOnScreen;
using door_test::RunToHalt;
using door_test::WorkAreaText;
using door_test::WriteText;

// Runs the door's menu functions against a simulated local screen and checks what a caller would
// see there. A typical test sets shared state such as BankRecord, RipOn or Session, writes its
// files into the working directory, calls a door function and reads back text, cursor and
// attributes. Rows and columns count from 1; an attribute holds the background in its high four
// bits and the foreground in the low four. MenuLoop and FatalError end by halting, so they run
// inside RunToHalt, with any keys queued beforehand. Loops that look up screen text share one
// screen and clear it between cases.
class MenuTest : public door_test::DoorTestBed {};

// The lower end of the range is the hard case: 32768 does not fit in int16_t, so a conversion that
// negates the value in 16 bits before writing its digits would fail on -32768 alone.
TEST_F(MenuTest, IntToStrWritesPlainDecimal) {
  const struct {
    int16_t value;
    const char* text;
  } cases[] = {{0, "0"}, {7, "7"}, {-5, "-5"}, {32767, "32767"}, {-32768, "-32768"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(door::IntToStr(c.value), c.text);
  }
}

TEST_F(MenuTest, CenteringPadsToTheMiddleAndRestoresTheColour) {
  // The blanks follow 40 - length / 2 in whole numbers and stop at 0: length 1 gives 40 - 0 = 40,
  // length 79 gives 40 - 39 = 1, and length 120 would give -20 and so gets none. Computing (80 -
  // length) / 2 instead would give 39 for length 1 and fail.
  const struct {
    std::size_t length;
    int expected_blanks;
  } cases[] = {{8, 36}, {1, 40}, {2, 39}, {79, 1}, {80, 0}, {120, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    platform::screen::Crt().ClrScr();
    // This colour differs from the one passed to CenterWrite, so the DoorFg and DoorBg checks
    // below can tell a restored colour from one left at 14 on 0.
    doorkit::DoorColor(3, 1);
    const std::string text(c.length, 'x');
    door::CenterWrite(14, 0, text);
    const auto pos = FindOnScreen("x");
    ASSERT_TRUE(pos.has_value());
    EXPECT_EQ(pos->col - 1, c.expected_blanks);
    EXPECT_EQ(AttrAt(*pos), 0x0E);
    EXPECT_EQ(doorkit::DoorFg(), 3);
    EXPECT_EQ(doorkit::DoorBg(), 1);
  }
}

TEST_F(MenuTest, CenterLnEndsTheLineCenterWriteDoesNot) {
  door::CenterLn(10, 0, "ab");
  EXPECT_EQ(platform::screen::Crt().WhereY(), 2);
  EXPECT_EQ(platform::screen::Crt().WhereX(), 1);
  door::CenterWrite(10, 0, "ab");
  EXPECT_EQ(platform::screen::Crt().WhereY(), 2);
  // The 39 blanks and two letters fill columns 1 to 41, so the cursor waits in column 42.
  EXPECT_EQ(platform::screen::Crt().WhereX(), 39 + 3);
}

TEST_F(MenuTest, MenuFileMacrosAreReplacedEverywhere) {
  door::BankRecord.TimeStored = 42;
  // Macro names match in exact case and need both @ signs, so @ts@ and an unclosed @VER stay as
  // typed. In @TS@@TS@ the closing @ of the first macro must not be taken as the start of the
  // second.
  const struct {
    const char* line;
    const char* expected;
  } cases[] = {
      {"plain line", "plain line"},
      {"@TS@ minutes, v@VER@ / @VER@", "42 minutes, v10.0 / 10.0"},
      {"@TS@@TS@", "4242"},
      {"@ts@ @VER", "@ts@ @VER"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(door::ExpandMenuMacros(c.line), c.expected);
  }

  // A replacement can lengthen a line, and the result is held to 255 characters: 250 dots plus the
  // six characters of -32768 make 256, so the final 8 is cut off.
  door::BankRecord.TimeStored = -32768;
  const std::string grown = door::ExpandMenuMacros(std::string(250, '.') + "@TS@");
  EXPECT_EQ(grown.size(), 255u);
  EXPECT_EQ(grown.substr(250), "-3276");
}

// When editing the literals, note that \x takes in every hex digit after it. Text right behind
// \x1a must not begin with a digit or a letter from A to F; the H of Hidden ends the escape.
TEST_F(MenuTest, ShowAnsiFileShowsEachLineAndStopsAtCtrlZ) {
  door::BankRecord.TimeStored = 7;
  // CR LF and a bare CR end lines; nothing after Ctrl-Z is shown.
  WriteText("timebank.ans", "First @TS@\r\nSecond @VER@\rThird\r\n\x1aHidden\r\n");
  EXPECT_TRUE(door::ShowAnsiFile("timebank.ans"));
  // The 25 characters are 7 for the first line, 11 for the second, 5 for the third and the two
  // line breaks between them.
  EXPECT_EQ(WorkAreaText().substr(0, 25), "First 7\nSecond 10.0\nThird");
  EXPECT_FALSE(FindOnScreen("Hidden").has_value());
  EXPECT_EQ(platform::screen::Crt().WhereY(), 4) << "three lines, no empty one after the last";
}

// A lone LF in the menu file is art, not a line end: it reaches the caller as it
// stands, with no colour reset and no CR LF in its place, and moves the local cursor
// down without a return to column 1.
class RemoteMenuTest : public MenuTest {
 protected:
  // If the line cannot be opened, the failed ASSERT makes googletest skip the test body, but
  // TearDown still runs.
  void SetUp() override {
    MenuTest::SetUp();
    ASSERT_TRUE(line.OpenForRemoteCaller(2400));
    doorkit::Session.AnsiOn = true;
  }
  // Undoes SetUp in reverse order: the port is closed while the member line still exists, and the
  // base is torn down last.
  void TearDown() override {
    doorkit::ComClose();
    MenuTest::TearDown();
  }
  testing_support::SerialMemoryLine line{1};
};

TEST_F(RemoteMenuTest, ALoneLfInTheMenuFileGoesOutAsACharacter) {
  WriteText("timebank.ans", "\x1b[1;33mStack\n\x1b[5Dof\nart @TS@\r\nEnd\r\n");
  EXPECT_TRUE(door::ShowAnsiFile("timebank.ans"));
  const std::string sent = line.Sent();
  // The expected bytes run unbroken across both LFs, so a CR or a colour sequence inserted at
  // either one makes the search fail. The balance is 0 here, which is what @TS@ turns into.
  EXPECT_NE(sent.find("\x1b[1;33mStack\n\x1b[5Dof\nart 0"), std::string::npos) << sent;
  // Stack leaves the cursor in column 6. The first LF keeps that column on row 2, and the escape
  // sequence moves back five to column 1, where "of" is written. That ends in column 3, so after
  // the second LF "art 0" starts at row 3, column 3.
  const auto of = FindOnScreen("of");
  ASSERT_TRUE(of.has_value()) << WorkAreaText();
  EXPECT_EQ(of->row, 2);
  EXPECT_EQ(of->col, 1);
  const auto art = FindOnScreen("art 0");
  ASSERT_TRUE(art.has_value()) << WorkAreaText();
  EXPECT_EQ(art->row, 3);
  EXPECT_EQ(art->col, 3) << "the LF keeps the column";
  EXPECT_EQ(AttrAt(*art), 0x0E) << "no colour reset at the LF";
  EXPECT_TRUE(FindOnScreen("End").has_value());
  // Two lone LFs and two CR LF pairs take the cursor four rows down from row 1.
  EXPECT_EQ(platform::screen::Crt().WhereY(), 5);
}

TEST_F(MenuTest, ShowAnsiFileEndsWithTheLastLineOfTheFile) {
  // A last line counts whether or not a CR LF closes it, and a closing CR LF adds no further line.
  // A file that starts with Ctrl-Z still yields one empty line, so the cursor ends on row 2.
  const struct {
    const char* content;
    int lines;
  } cases[] = {{"A\r\nB\r\n", 2}, {"A\r\nB", 2}, {"A\r\n\r\n", 2}, {"\x1a", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    platform::screen::Crt().ClrScr();
    WriteText("timebank.ans", c.content);
    EXPECT_TRUE(door::ShowAnsiFile("timebank.ans"));
    EXPECT_EQ(platform::screen::Crt().WhereY(), c.lines + 1);
  }
}

// The sysop may edit the menu file during a call: every redraw shows the file as it is
// on disk then, even when the edit keeps its size and comes within the same moment as
// the showing before it (the host's file times are coarse), or replaces the file.
TEST_F(MenuTest, ShowAnsiFileShowsTheFileAsItIsNowAfterAnEdit) {
  // Both texts are ten bytes long, so the size gives no hint of the edit. Rewriting keeps the same
  // file under the name, while the rename puts a different file there.
  const struct {
    const char* how;
    bool replace;
  } cases[] = {{"rewritten in place, same size", false}, {"replaced by a rename", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    WriteText("timebank.ans", "Old menu\r\n");
    platform::screen::Crt().ClrScr();
    // This first showing gives the door old contents it could hold on to; without it the check
    // after the edit could not catch a stale copy.
    EXPECT_TRUE(door::ShowAnsiFile("timebank.ans"));
    ASSERT_TRUE(FindOnScreen("Old menu").has_value());
    if (c.replace) {
      WriteText("timebank.new", "New menu\r\n");
      std::filesystem::rename("timebank.new", "timebank.ans");
    } else {
      WriteText("timebank.ans", "New menu\r\n");
    }
    platform::screen::Crt().ClrScr();
    EXPECT_TRUE(door::ShowAnsiFile("timebank.ans"));
    EXPECT_TRUE(FindOnScreen("New menu").has_value()) << WorkAreaText();
    EXPECT_FALSE(FindOnScreen("Old menu").has_value());
  }
}

TEST_F(MenuTest, ShowAnsiFileOfAnEmptyFileWritesOneEmptyLine) {
  WriteText("timebank.ans", "");
  EXPECT_TRUE(door::ShowAnsiFile("timebank.ans"));
  // An empty file still ends one line, moving the cursor from row 1 to row 2, whereas a missing
  // file returns false and leaves the cursor where it was.
  EXPECT_EQ(platform::screen::Crt().WhereY(), 2);
}

TEST_F(MenuTest, ShowAnsiFileSendsEscapeSequencesThrough) {
  WriteText("timebank.ans", "\x1b[1;33mGold\x1b[0m\r\n");
  EXPECT_TRUE(door::ShowAnsiFile("timebank.ans"));
  const auto pos = FindOnScreen("Gold");
  ASSERT_TRUE(pos.has_value());
  EXPECT_EQ(pos->col, 1);
  EXPECT_EQ(AttrAt(*pos), 0x0E);
}

TEST_F(MenuTest, MissingMenuFileShowsNothing) {
  EXPECT_FALSE(door::ShowAnsiFile("timebank.ans"));
  EXPECT_EQ(platform::screen::Crt().WhereY(), 1);
  EXPECT_EQ(platform::screen::Crt().WhereX(), 1);
}

// A menu file that was not there is shown as soon as it is, even when the door has
// looked for it in a directory long unchanged: one made under another case, the file
// an existing link names made elsewhere, or one removed after a showing and made anew.
TEST_F(MenuTest, AMenuFileThatTurnsUpIsShownAtTheNextDrawing) {
  struct Case {
    const char* how;
    const char* made;       // the file made after the first look
    const char* link_to;    // a link at timebank.ans from the start, or none
    bool shown_before;      // the file was there and shown first, then removed
  };
  const Case cases[] = {
      {"made in capitals", "TIMEBANK.ANS", nullptr, false},
      {"made where a link at the name leads", "art/menu.ans", "art/menu.ans", false},
      {"removed after a showing, made anew", "timebank.ans", nullptr, true},
  };
  // The directory made just now counts as long unchanged.
  struct StampClockShift {
    // The int64_t operand makes the product 64 bits wide; 5000000000 would overflow a 32-bit int.
    StampClockShift() { platform::dos::ShiftStampClock(int64_t{5} * 1000000000); }
    // The destructor takes the shift back on every way out of the test, so it cannot carry over
    // into later tests in the same process.
    ~StampClockShift() { platform::dos::ShiftStampClock(0); }
  } shift;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    std::filesystem::create_directory("art");
    // The link is made before its target exists, so during the first looks the name is present but
    // leads nowhere, and that has to count as a missing file.
    if (c.link_to != nullptr) std::filesystem::create_symlink(c.link_to, "timebank.ans");
    if (c.shown_before) {
      WriteText("timebank.ans", "Shown before\r\n");
      EXPECT_TRUE(door::ShowAnsiFile("timebank.ans"));
      std::filesystem::remove("timebank.ans");
    }
    platform::screen::Crt().ClrScr();
    // Looking twice covers both a first miss and a repeated one, which could be answered from a
    // remembered result. The showing after WriteText must not rely on such a result.
    EXPECT_FALSE(door::ShowAnsiFile("timebank.ans"));
    EXPECT_FALSE(door::ShowAnsiFile("timebank.ans"));
    WriteText(c.made, "Turned up\r\n");
    EXPECT_TRUE(door::ShowAnsiFile("timebank.ans"));
    EXPECT_TRUE(FindOnScreen("Turned up").has_value()) << WorkAreaText();
    // Each case starts from a directory without these names. Removing a name that is already gone
    // is no error, and the last call removes the link itself, not what it points to.
    std::filesystem::remove_all("art");
    std::filesystem::remove(c.made);
    std::filesystem::remove("timebank.ans");
  }
}

TEST_F(MenuTest, AnsiCallerWithoutMenuFileSeesTheColouredBuiltInList) {
  door::BankRecord.TimeStored = 12;
  door::ShowMenu();
  const auto title = FindOnScreen("Vorlan TimeBank v10.0");
  ASSERT_TRUE(title.has_value());
  EXPECT_EQ(title->row, 1);
  // The attributes in this test are bright blue for the title, white for the balance, bright cyan
  // for the heading and bright green for the options, all on black.
  EXPECT_EQ(AttrAt(*title), 0x09);
  const auto balance = FindOnScreen("You currently have 12 minutes in the bank");
  ASSERT_TRUE(balance.has_value());
  EXPECT_EQ(AttrAt(*balance), 0x0F);
  const auto options = FindOnScreen("Options");
  ASSERT_TRUE(options.has_value());
  EXPECT_EQ(AttrAt(*options), 0x0B);
  for (const char* option : {"1) Withdraw time from the bank", "2) Deposit time in the bank", "Q) Quit"}) {
    const auto pos = FindOnScreen(option);
    ASSERT_TRUE(pos.has_value()) << option;
    EXPECT_EQ(AttrAt(*pos), 0x0A) << option;
  }
  EXPECT_TRUE(FindOnScreen("~~~~~~~").has_value());
}

TEST_F(MenuTest, AnsiCallerWithMenuFileSeesTheFileAndTheTitleOnly) {
  door::BankRecord.TimeStored = 12;
  WriteText("timebank.ans", "Bank holds @TS@\r\n");
  door::ShowMenu();
  const auto file_line = FindOnScreen("Bank holds 12");
  ASSERT_TRUE(file_line.has_value());
  EXPECT_EQ(file_line->row, 1);
  const auto title = FindOnScreen("Vorlan TimeBank v10.0");
  ASSERT_TRUE(title.has_value());
  // The file's single line ends with CR LF, so the title follows directly on row 2.
  EXPECT_EQ(title->row, 2);
  EXPECT_FALSE(FindOnScreen("Options").has_value());
}

TEST_F(MenuTest, PlainTextCallerGetsTheBuiltInListEvenWithAMenuFile) {
  doorkit::Session.AnsiOn = false;
  WriteText("timebank.ans", "Bank holds @TS@\r\n");
  // Sets a known attribute first, so that finding 0x07 on the option afterwards shows the menu
  // changed no colour.
  platform::screen::Crt().SetTextAttr(0x07);
  door::ShowMenu();
  EXPECT_FALSE(FindOnScreen("Bank holds").has_value());
  const auto options = FindOnScreen("1) Withdraw time from the bank");
  ASSERT_TRUE(options.has_value());
  EXPECT_EQ(AttrAt(*options), 0x07);  // colour does nothing for a plain-text caller
}

TEST_F(MenuTest, RipCallerGetsTheSceneWithoutAClearedScreen) {
  door::RipOn = true;
  // This line is the probe for a cleared screen: it must still be on row 1 after the menu, and it
  // makes the scene start on row 2.
  doorkit::DoorWriteLn("kept");
  door::ShowMenu();
  EXPECT_EQ(platform::screen::LocalScreen().RowText(1).substr(0, 4), "kept");
  std::string shown;
  // The scene is longer than a row and wraps at the right edge. Joining the rows without a
  // separator restores the unbroken text that is compared below.
  for (int row = 2; row <= 8; ++row) shown += platform::screen::LocalScreen().RowText(row);
  const std::string scene =
      "!|1K|*|1B00000200LK030F000F080700000F07000000|w0010271610|Y01000400"
      "!|1U5G00BG1G0000<>Minvault<>|Y02000700|1B00000201DW0304000F080700000F07000000"
      "!|1U2S2W3M3K1D00<>1<>1|1U2S483M4W1E00<>2<>2|W00|1U2S5K3M682900<>Q<>q|c0E"
      "!|@3W2WWithdraw time from the bank|@3W48Deposit time in the bank"
      "!|@3W5KQuit back to BBS|1B00000200LK030F000F080700000F07000000|Y02000400"
      "!|1U506WBY7C0000<>";
  EXPECT_EQ(shown.substr(0, scene.size()), scene);
  const std::string rest = shown.substr(scene.size());
  // What lies between the fixed scene and this end mark is the credit text. Only its presence is
  // checked, not its wording.
  const std::string::size_type end = rest.find("<>|#|#|#");
  ASSERT_NE(end, std::string::npos);
  EXPECT_GT(end, 0u) << "the last button carries a credit text";
  EXPECT_FALSE(FindOnScreen("Options").has_value());
}

// Each row: the keys typed at the menu (the loop ends on the last one, q), the
// account, and what the caller saw at the first key after the choice or at a delay.
struct MenuKeyCase {
  // Becomes part of the googletest name, so it must be unique among the rows and hold only
  // letters, digits and underscores.
  const char* name;
  const char* keys;
  int16_t stored;
  int16_t max_store;
  bool event;
  const char* seen;          // text on the screen at a delay, or at the key read after the choice
  bool seen_at_delay;        // true: during a 2000 ms delay
  int bells;
};

// As a parameterised fixture, each row gets its own SetUp and TearDown. That matters here because
// every row runs the menu to a halt, while a loop inside one test would share one fixture.
class MenuKeyTest : public door_test::DoorTestBed, public ::testing::WithParamInterface<MenuKeyCase> {};

TEST_P(MenuKeyTest, KeyActsAsItsChoice) {
  const MenuKeyCase& c = GetParam();
  MakeBank(c.stored);
  door::MaxStore = c.max_store;
  door::EventPending = c.event;
  // With an empty path the node time file is plain doors.tmp in the working directory, where the
  // next line writes one full record of 42 zero bytes.
  door::NodePath = "";
  WriteText("doors.tmp", std::string(42, '\0'));
  keyboard.Type(c.keys);

  // A fatal error also halts with code 0, so this check alone does not show a normal quit.
  // QuitRequested and the farewell line below do.
  EXPECT_EQ(RunToHalt([] { door::MenuLoop(); }), 0);
  EXPECT_TRUE(door::QuitRequested);
  EXPECT_TRUE(FindOnScreen("Returning you to Sample BBS. . .").has_value());
  EXPECT_EQ(beeps, c.bells);
  if (c.seen_at_delay) {
    // The ASSERT guards the indexing that follows. Exactly one delay also means that the message
    // is shown once and the quit itself does not wait.
    ASSERT_EQ(clock.delays.size(), 1u);
    EXPECT_EQ(clock.delays[0].ms, 2000u);
    EXPECT_TRUE(clock.delays[0].screen.Shows(c.seen)) << clock.delays[0].screen.text;
    EXPECT_EQ(clock.delays[0].screen.AttrOf(c.seen), 0x0C);
  } else {
    EXPECT_TRUE(clock.delays.empty());
    // Screen 0 is what the caller saw when the choice was read, and screen 1 is what stood there
    // at the next key read, after the choice had acted.
    ASSERT_GE(keyboard.screens.size(), 2u);
    EXPECT_TRUE(keyboard.screens[1].Shows(c.seen)) << keyboard.screens[1].text;
  }
}

// The rows also fix the order of checks: an empty bank is reported even while an event is pending.
// A bank is full once the balance reaches the maximum, so 0 stored is full at a maximum of 0 and
// also at -5. In "W q" the blank answers the "Hit any key" prompt, leaving q for the menu.
INSTANTIATE_TEST_SUITE_P(
    Keys, MenuKeyTest,
    ::testing::Values(
        MenuKeyCase{"LowerW_EmptyBank", "wq", 0, 30, false, "You do NOT have any time stored in the bank!", true, 1},
        MenuKeyCase{"One_EmptyBankDuringEvent", "1q", 0, 30, true, "You do NOT have any time stored in the bank!", true, 1},
        MenuKeyCase{"UpperW_Event", "W q", 10, 30, true,
                    "reduced because of an upcoming system event.\n\nHit any key to continue...", false, 0},
        MenuKeyCase{"LowerW_Dialog", "w\rq", 10, 30, false, "How many of your 10 minutes would you like to withdraw?",
                    false, 0},
        MenuKeyCase{"LowerD_Full", "dq", 30, 30, false, "You have already stored as much time as you can!", true, 1},
        MenuKeyCase{"Two_FullAtZero", "2q", 0, 0, false, "You have already stored as much time as you can!", true, 1},
        MenuKeyCase{"UpperD_NegativeMax", "Dq", 0, -5, false, "You have already stored as much time as you can!", true,
                    1},
        MenuKeyCase{"Two_Dialog", "2\rq", 5, 30, false, "You currently have 5 minutes in the bank", false, 0},
        MenuKeyCase{"EnterRedraws", "\rq", 5, 30, false, "You currently have 5 minutes in the bank", false, 0}),
    [](const ::testing::TestParamInfo<MenuKeyCase>& param_info) { return std::string(param_info.param.name); });

TEST_F(MenuTest, RedrawnMenuShowsTheBalanceOnDisk) {
  MakeBank(5);
  // Nothing but these bytes holds a 9, so a balance of 9 on the screen must have been read from
  // the file. The length is passed explicitly because a binary record may contain zero bytes, and
  // the string copies the data before the temporary returned by BankRecordBytes is destroyed.
  WriteText(
      "minvault.dat",
      std::string(reinterpret_cast<const char*>(door_test::BankRecordBytes("Test Caller", 0x1234, 9).data()),
                  door::kBankRecordSize));
  door::ActOnMenuKey('\r');
  EXPECT_TRUE(FindOnScreen("You currently have 9 minutes in the bank").has_value()) << WorkAreaText();
}

TEST_F(MenuTest, OtherKeysDoNotRedrawTheMenu) {
  doorkit::Session.AnsiOn = false;
  keyboard.Type("x7q");
  EXPECT_EQ(RunToHalt([] { door::MenuLoop(); }), 0);
  // Three prompts in a row, each centred, the keys not echoed, no menu in between.
  const std::string prompt = std::string(36, ' ') + "Choice:\n";
  // There is one prompt for each of x, 7 and q. Each is 36 blanks, seven characters and a line
  // break, so 3 * 44 = 132 characters are compared; an echoed key would break the match.
  EXPECT_EQ(WorkAreaText().substr(0, 3 * prompt.size()), prompt + prompt + prompt);
  EXPECT_FALSE(FindOnScreen("Options").has_value());
}

TEST_F(MenuTest, RipCallerGetsNoPrompt) {
  door::RipOn = true;
  keyboard.Type("q");
  EXPECT_EQ(RunToHalt([] { door::MenuLoop(); }), 0);
  EXPECT_FALSE(FindOnScreen("Choice:").has_value());
  // The farewell is 32 characters long and starts in column 1 of row 2, leaving row 1 above it
  // without a prompt.
  EXPECT_EQ(platform::screen::LocalScreen().RowText(2).substr(0, 32), "Returning you to Sample BBS. . .");
}

TEST_F(MenuTest, FarewellIsYellowAndLeavesLightGrey) {
  door::ShowFarewell();
  const auto pos = FindOnScreen("Returning you to Sample BBS. . .");
  ASSERT_TRUE(pos.has_value());
  EXPECT_EQ(AttrAt(*pos), 0x0E);
  // The colour is checked apart from the text because it stays in force for whatever is written
  // next.
  EXPECT_EQ(doorkit::DoorFg(), 7);
  EXPECT_EQ(doorkit::DoorBg(), 0);
}

TEST_F(MenuTest, FatalErrorShowsItsMessageAndEndsWithCodeZero) {
  const struct {
    int16_t code;
    const char* message;
  } cases[] = {
      {1, "Error reading file: MINVAULT.CFG!"}, {2, "Error reading file: DOORS.TMP"},
      {5, "Error writing to file: DOORS.TMP"},  {7, "Error closing file: MINVAULT.CFG!"},
      {8, "Error closing file: DOORS.TMP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    platform::screen::Crt().ClrScr();
    EXPECT_EQ(RunToHalt([&] { door::FatalError(c.code); }), 0);
    // A result of 0 from find means the screen begins with this text, including the empty line at
    // the top. The longest message block is well under the 200 characters taken.
    EXPECT_EQ(WorkAreaText().substr(0, 200).find(std::string("\n") + c.message +
                                                  "\nPlease inform the sysop!\n\nReturning to BBS, please wait. . .\n"),
              0u)
        << WorkAreaText();
    const auto message = FindOnScreen(c.message);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(AttrAt(*message), 0x0C);
    EXPECT_EQ(AttrAt(*FindOnScreen("Please inform the sysop!")), 0x0E);
    EXPECT_EQ(doorkit::DoorFg(), 7);
  }
}

}  // namespace
