// The editor's start-up: command line, configuration check, the main screen, the
// bank file's notice and error boxes, and the exit screen after Q.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/editor/EditorHarness.h"
#include "editor/ExitScreen.h"
#include "platform/dos/DosFile.h"
#include "platform/dos/Setting.h"

namespace editor_test {
namespace {

namespace dos = platform::dos;

// Holds only if all 80 x 25 cells are blank in attribute 0x07. Columns and rows count from 1, and
// a blank left in another colour fails as well.
bool ScreenCleared() {
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      if (CharAt(col, row) != ' ' || AttrAt(col, row) != 0x07) return false;
    }
  }
  return true;
}

// After the box was acknowledged the screen is cleared and the exit code is 0.
void ExpectBoxThenClearedEnd(int exit_code, bool seen, const char* what) {
  // The callbacks set seen as their last step, and a failed ASSERT in a callback leaves only the
  // callback. A false value therefore means that the box never came up or that a text in it was
  // not found.
  EXPECT_TRUE(seen) << what;
  EXPECT_EQ(exit_code, 0) << what;
  EXPECT_TRUE(ScreenCleared()) << what;
}

class EditorStartup : public EditorTest {};

// Steps are queued before Run starts the editor. Each callback looks at the screen as it stands
// before its own keys are typed, so the box is checked first and then closed by Enter.
TEST_F(EditorStartup, WithoutParameterShowsCommandLineErrorAndLeavesClearedScreen) {
  bool seen = false;
  Then([&] {
    const auto title = Find("Command Line Error");
    ASSERT_TRUE(title.has_value());
    const auto first = Find("MVEdit must be called with a command line parameter");
    ASSERT_TRUE(first.has_value());
    // Box centred and sized to its longest line: 55 characters plus blank and border each side.
    EXPECT_EQ(first->first, 13);
    // The 55 characters fill columns 13 to 67, blanks stand at 12 and 68 and borders at 11 and 69.
    // That makes 59 columns, with 10 free on the left and 11 on the right.
    EXPECT_EQ(first->second, 8);
    EXPECT_EQ(CharAt(11, 7), 0xC9);
    EXPECT_EQ(CharAt(69, 7), 0xBB);
    EXPECT_EQ(CharAt(69, 18), 0xBC);
    EXPECT_EQ(title->second, first->second - 1);
    EXPECT_EQ(Find("   mvedit minvault.cfg")->second, first->second + 5);
    EXPECT_EQ(Find("Where MINVAULT.CFG is your Minvault configuration file.")->second, first->second + 7);
    EXPECT_TRUE(OnScreen("  OK  "));
    seen = true;
  }, "\r");
  const int code = Run({});
  ExpectBoxThenClearedEnd(code, seen, "Command Line Error");
}

TEST_F(EditorStartup, ConfigurationFileThatDoesNotOpenNamesItAsTyped) {
  bool seen = false;
  Then([&] {
    EXPECT_TRUE(OnScreen("Error!"));
    const auto line = Find("Error reading file: Missing.CFG");
    ASSERT_TRUE(line.has_value());
    // "Error reading file: " has 20 characters and the name 11, so offset 31 is the cell just
    // after the message, where no exclamation mark may follow.
    EXPECT_NE(CharAt(line->first + 31, line->second), '!');
    seen = true;
  }, "\x1b");
  const int code = Run({"Missing.CFG"});
  ExpectBoxThenClearedEnd(code, seen, "missing config");
}

TEST_F(EditorStartup, ConfigurationCheckReadsLineSevenAsTheDoorDoes) {
  struct Case {
    const char* config;
    bool bad;
  };
  const Case cases[] = {
      {"GAP\r\n.\\\r\nBBS\r\nSysop\r\n0\r\nnode1\\\r\n", false},              // ends after line 6
      {"GAP\r\n.\\\r\nBBS\r\nSysop\r\n0\r\nnode1\\\r\n45 minutes\r\n", false},  // word after the number
      {"GAP\r\n.\\\r\nBBS\r\nSysop\r\n0\r\nnode1\\\r\n\r\n30\r\n", false},      // blank line 7
      {"GAP\r\n.\\\r\nBBS\r\nSysop\r\n0\r\nnode1\\\r\nthirty\r\n", true},
      {"GAP\r\n.\\\r\nBBS\r\nSysop\r\n0\r\nnode1\\\r\n3O\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    WriteConfig(c.config);
    // Both flags start false for each case, so a box seen in an earlier round cannot count for
    // this one. The callback only records which box is up, and the comparison waits until Run has
    // returned.
    bool bad_box = false;
    bool notice_box = false;
    Then([&] {
      bad_box = OnScreen("Error in Configuration");
      notice_box = OnScreen("NOTICE!");
      if (bad_box) {
        const auto first = Find("Bad configuration.  Format for MINVAULT.CFG is: ");
        ASSERT_TRUE(first.has_value());
        const std::vector<std::string> rest = {
            "  Door type (Put VORLAN)", "  Path to door data file", "  Your BBS's name",
            "  Sysops Name", "  Locked baud rate (0 if not locked!",
            "  Path to pellix work directory with \"\\\" on end", "  Maximum time stored away",
            "  security,time", "     ..", "     ..", "  security,time",
            "(The \"security,time\" lines are NOT needed, if you don't want",
            " to have security-specific time storage amounts."};
        // Entry 0 belongs one row below the opening line, and each later entry one row further
        // down, all starting in the same column. The leading blanks in the strings are part of
        // what is compared.
        for (size_t i = 0; i < rest.size(); ++i) {
          EXPECT_EQ(TextAt(first->first, first->second + 1 + static_cast<int>(i),
                           static_cast<int>(rest[i].size())),
                    rest[i]);
        }
      }
    }, "\r");
    EXPECT_EQ(Run({"minvault.cfg"}), 0);
    EXPECT_EQ(bad_box, c.bad);
    // A good file goes on to the bank, which is not there.
    EXPECT_EQ(notice_box, !c.bad);
    EXPECT_TRUE(ScreenCleared());
  }
}

// The configuration is good but no bank file is written, which ends the run with a notice instead
// of an error box.
TEST_F(EditorStartup, WithoutBankFileShowsNoticeOverTheBackgroundWithoutMainBox) {
  WriteConfig();
  bool seen = false;
  Then([&] {
    const auto line = Find("Nobody has used the timebank");
    ASSERT_TRUE(line.has_value());
    EXPECT_TRUE(OnScreen("NOTICE!"));
    EXPECT_EQ(TextAt(line->first, line->second + 1, 28), "yet, so there are no records");
    EXPECT_EQ(TextAt(line->first, line->second + 2, 26), "to edit.  Returning to DOS");
    // An empty line above and below the text.
    EXPECT_EQ(TextAt(line->first, line->second - 1, 28), std::string(28, ' '));
    EXPECT_EQ(TextAt(line->first, line->second + 3, 28), std::string(28, ' '));
    // Shaded background, no main box, the version on the bottom line.
    EXPECT_EQ(CharAt(7, 10), 0xB2);
    // Column 7, row 10 is where the main box has its top left corner once a bank is open.
    // Background shading in that cell shows the box was not drawn under the notice.
    EXPECT_EQ(AttrAt(7, 10), 0x0F);
    EXPECT_FALSE(OnScreen("Minvault Time Editor v4.1"));
    EXPECT_EQ(TextAt(1, 25, 11), "MVEdit v4.1");
    EXPECT_EQ(AttrAt(80, 25), 0x1F);
    seen = true;
  }, "\r");
  const int code = Run({"minvault.cfg"});
  ExpectBoxThenClearedEnd(code, seen, "NOTICE!");
}

// A bank file that exists but holds no records is told apart from a missing one: it brings the
// error box, not the notice.
TEST_F(EditorStartup, EmptyBankFileIsAnOpeningError) {
  WriteConfig();
  WriteBank({});
  bool seen = false;
  Then([&] {
    EXPECT_TRUE(OnScreen("Error!"));
    EXPECT_TRUE(OnScreen("Error opening file: MINVAULT.DAT"));
    seen = true;
  }, "\r");
  const int code = Run({"minvault.cfg"});
  ExpectBoxThenClearedEnd(code, seen, "empty bank");
}

TEST_F(EditorStartup, BankFileHeldByAnotherProgramIsAnErrorNotTheNotice) {
  WriteConfig();
  WriteBank({MakeRecord("JOHN SMITH", 1, 10)});
  uint16_t holder = 0;
  // The deny-all handle stays open for the whole of Run and is closed only afterwards. Closed any
  // sooner, it would let the editor's open succeed and there would be no conflict to test.
  ASSERT_EQ(dos::DosOpen("minvault.dat", dos::kAccessReadWrite | dos::kShareDenyAll, holder), 0);
  bool error_box = false;
  bool notice = false;
  Then([&] {
    error_box = OnScreen("Error opening file: MINVAULT.DAT");
    notice = OnScreen("NOTICE!");
  }, "\r");
  EXPECT_EQ(Run({"minvault.cfg"}), 0);
  dos::DosClose(holder);
  EXPECT_TRUE(error_box);
  EXPECT_FALSE(notice);
  // The sharing conflict was waited out as the door does before it counted.
  EXPECT_GE(clock_.ElapsedMs(), 59 * 1000);
  // The file holds this one record and nothing else, so the comparison covers the whole bank.
  EXPECT_EQ(ReadFile("minvault.dat"), MakeRecord("JOHN SMITH", 1, 10));
}

// The first callback checks the screen for record one, then "n" moves on to record two, whose
// negative time the second callback reads before "q" ends the run.
TEST_F(EditorStartup, MainScreenStandsInItsPlacesAndColours) {
  WriteConfig();
  WriteBank({MakeRecord("JOHN SMITH", 7, 42), MakeRecord("JANE DOE", 7, -5)});
  Then([&] {
    // Background.
    EXPECT_EQ(CharAt(1, 1), 0xB2);
    EXPECT_EQ(AttrAt(1, 1), 0x0F);
    EXPECT_EQ(CharAt(80, 24), 0xB2);
    // Main box, style 3.
    EXPECT_EQ(CharAt(7, 10), 0xD6);
    EXPECT_EQ(CharAt(73, 10), 0xB7);
    EXPECT_EQ(CharAt(7, 13), 0xD3);
    EXPECT_EQ(CharAt(73, 13), 0xBD);
    EXPECT_EQ(CharAt(8, 10), 0xC4);
    EXPECT_EQ(CharAt(7, 11), 0xBA);
    EXPECT_EQ(AttrAt(7, 10), 0x4C);
    EXPECT_EQ(AttrAt(73, 12), 0x4C);
    EXPECT_EQ(CharAt(74, 11), 0xB2);
    // Title centred in the top border.
    EXPECT_EQ(TextAt(28, 10, 25), "Minvault Time Editor v4.1");
    // The 25 characters of the title cover columns 28 to 52. Their middle one is at 40, halfway
    // between the borders at 7 and 73.
    EXPECT_EQ(AttrAt(28, 10), 0x4E);
    // Labels and values.
    EXPECT_EQ(TextAt(8, 11, 11), "User Name: ");
    EXPECT_EQ(AttrAt(8, 11), 0x4F);
    EXPECT_EQ(TextAt(8, 12, 13), "Time Stored: ");
    // The label's 13 characters start at column 8, so column 20 is its closing blank and still has
    // the label's colour.
    EXPECT_EQ(AttrAt(20, 12), 0x4F);
    EXPECT_EQ(TextAt(20, 11, 10), "JOHN SMITH");
    EXPECT_EQ(AttrAt(20, 11), 0x40);
    // The name field starts at column 20, and 20 + 33 - 1 = 52 is its last cell. Column 53 must be
    // back in the box's own colour.
    EXPECT_EQ(AttrAt(52, 11), 0x40);  // 33 cells of the name field
    EXPECT_EQ(AttrAt(53, 11), 0x44);
    EXPECT_EQ(TextAt(22, 12, 3), "42 ");
    // Counted the same way, the time field runs from 22 to 38.
    EXPECT_EQ(AttrAt(38, 12), 0x40);  // 17 cells of the time field
    EXPECT_EQ(AttrAt(39, 12), 0x44);
    // Bottom line.
    EXPECT_EQ(platform::screen::LocalScreen().RowText(25),
              "          <P>revious User, <N>ext User, <E>dit Time, <S>earch, <Q>uit" +
                  std::string(11, ' '));
    for (int col = 1; col <= 80; ++col) EXPECT_EQ(AttrAt(col, 25), 0x1F);
  }, "n");
  Then([&] { EXPECT_EQ(TextAt(22, 12, 3), "-5 "); }, "q");
  EXPECT_EQ(Run({"minvault.cfg"}), 0);
}

// The door's setting lines are accepted and MINVAULT_BANK names the bank the editor
// opens.
TEST_F(EditorStartup, SettingLinesNameTheBankOrAreRefused) {
  const std::string config = std::string(kGoodConfig) + "MINVAULT_HANDBACK=result,moduser\r\nMINVAULT_BANK=bank\r\n";
  std::filesystem::create_directory("bank");
  WriteConfig(config);
  WriteFile("bank/minvault.dat", MakeRecord("JANE DOE", 7, 12));
  // The two banks differ in name and time, so the screen shows which one was opened.
  WriteBank({MakeRecord("JOHN SMITH", 7, 42)});  // the working directory's: not this one
  Then([&] {
    EXPECT_EQ(TextAt(20, 11, 8), "JANE DOE");
    EXPECT_EQ(TextAt(22, 12, 3), "12 ");
  }, "q");
  EXPECT_EQ(Run({"minvault.cfg"}), 0);
  // Drops the settings this run read, so that MINVAULT_BANK does not carry over into a later test
  // in the same process. Only EXPECT checks come before it, so a failed check cannot skip it.
  platform::dos::ClearConfigSettings();
}

TEST_F(EditorStartup, AnUnknownSettingLineIsAnErrorNamingIt) {
  WriteConfig(std::string(kGoodConfig) + "MINVAULT_BANK=bank\r\nMINVAULT_BNAK=x\r\n");
  WriteBank({MakeRecord("JOHN SMITH", 7, 42)});
  bool error_box = false;
  Then([&] { error_box = OnScreen("minvault.cfg:") && OnScreen("line 10 names an unknown setting: MINVAULT_BNAK"); },
       "\r");
  EXPECT_EQ(Run({"minvault.cfg"}), 0);
  EXPECT_TRUE(error_box);
  platform::dos::ClearConfigSettings();
}

TEST_F(EditorStartup, QuitSlidesTheExitPictureOverTheWholeScreenAndEndsWithZero) {
  WriteConfig();
  WriteBank({MakeRecord("JOHN SMITH", 7, 42)});
  // Taken before the run, to show that looking at a record and quitting leaves the bank's bytes as
  // they were.
  const Bytes bank = ReadFile("minvault.dat");
  Type("Q");
  EXPECT_EQ(Run({"minvault.cfg"}), 0);
  const editor::ScreenImage& image = editor::ExitScreenImage();
  const Snapshot shot = TakeSnapshot();
  // Characters and attributes must both match. Unlike the endings after a box, the screen is not
  // cleared here: the picture stays.
  EXPECT_TRUE(std::equal(shot.begin(), shot.end(), image.begin()));
  EXPECT_EQ(ReadFile("minvault.dat"), bank);
}

TEST(ExitScreenImage, ShowsTheNameInTheFourColoursWithACredit) {
  const editor::ScreenImage& image = editor::ExitScreenImage();
  std::set<uint8_t> block_colours;
  std::string text;
  // The image is a row of character and attribute pairs, so i / 2 is the cell number and text ends
  // up with one character per cell.
  for (size_t i = 0; i < image.size(); i += 2) {
    text.push_back(static_cast<char>(image[i]));
    if (image[i] == 0xDB) block_colours.insert(image[i + 1]);
    EXPECT_EQ(image[i + 1] & 0xF0, 0) << "black background at cell " << i / 2;
  }
  EXPECT_EQ(block_colours, (std::set<uint8_t>{0x09, 0x0A, 0x0C, 0x0F}));
  // The credit near the top right.
  EXPECT_NE(text.substr(80, 80).find("MVEdit v4.1"), std::string::npos);
  // Offset 80 starts the second row. A position above 40, counted from 0, puts the credit in the
  // right half. The check before this one is needed because npos is also greater than 40.
  EXPECT_GT(text.substr(80, 80).find("MVEdit v4.1"), 40u);
}

}  // namespace
}  // namespace editor_test
