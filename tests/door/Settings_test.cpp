// The door's settings: configuration lines 6 onward, the maximum from the security
// pairs, and the usage text of a bad file.
#include "door/Settings.h"

#include <gtest/gtest.h>

#include <string>

#include "door/DoorState.h"
#include "doorkit/Session.h"
#include "platform/screen/ScreenBuffer.h"
#include "support/door/DoorTestBed.h"
#include "support/platform/ScreenConsole.h"

namespace {

using door_test::FindOnScreen;
using door_test::RunToHalt;
using door_test::WriteText;

const std::string kLines1To5 = "GAP\r\n.\\\r\nSample BBS\r\nSample Sysop\r\n0\r\n";

class SettingsTest : public door_test::DoorTestBed {
 protected:
  // The -999 is a marker: a value left over from an earlier case cannot pass for a fresh one, and
  // a read that stops early leaves it in place. The result is empty when ReadSettingsFrom returns
  // and the halt code when it ends the door.
  std::optional<int> Read(const std::string& lines_from_6, int16_t security_level) {
    WriteText("minvault.cfg", kLines1To5 + lines_from_6);
    doorkit::Session.SecurityLevel = security_level;
    door::MaxStore = -999;
    return RunToHalt([] { door::ReadSettingsFrom("minvault.cfg"); });
  }

  const testing_support::ScopedScreenConsole console_;
};

// An unreadable or oversized number in a pair counts as 0. So "10 ,30" misses level 10 and hits
// level 0, "10,30,40" gives level 10 a maximum of 0, and 65546 matches level 0 although its low 16
// bits are 10. A line without a comma is no pair, which is why a lone "0" does not match level 0.
// In the Ctrl-Z case the literal is split after \x1a, because the hex escape would otherwise
// swallow the digits that follow.
TEST_F(SettingsTest, MaximumComesFromTheFirstMatchingPairElseLineSeven) {
  const struct {
    const char* name;
    const char* lines_from_6;
    int16_t security_level;
    int16_t max_store;
  } cases[] = {
      {"level 20 pair", "node1\\\r\n30\r\n10,30\r\n20,45\r\n", 20, 45},
      {"no pair for level", "node1\\\r\n30\r\n10,30\r\n20,45\r\n", 15, 30},
      {"blank after comma", "node1\\\r\n5\r\n10, 30\r\n", 10, 30},
      {"blank before comma: level 10", "node1\\\r\n5\r\n10 ,30\r\n", 10, 5},
      {"blank before comma: level 0", "node1\\\r\n5\r\n10 ,30\r\n", 0, 30},
      {"further comma", "node1\\\r\n5\r\n10,30,40\r\n", 10, 0},
      {"first of two pairs", "node1\\\r\n5\r\n10,30\r\n10,40\r\n", 10, 30},
      {"remark passed over", "node1\\\r\n5\r\nGold callers get more\r\n10,30\r\n", 10, 30},
      {"file ends after line 6", "node1\\\r\n", 10, 0},
      {"no pair lines", "node1\\\r\n30\r\n", 10, 30},
      {"blank line 7: number from line 8", "node1\\\r\n\r\n25 and more\r\n10,30\r\n", 5, 25},
      {"blank line 7: pairs from line 9", "node1\\\r\n\r\n25\r\n10,30\r\n", 10, 30},
      {"number alone is a remark", "node1\\\r\n30\r\n0\r\n", 0, 30},
      {"word after the number", "node1\\\r\n45 minutes\r\n", 0, 45},
      {"negative maximum", "node1\\\r\n-10\r\n", 0, -10},
      {"hex maximum", "node1\\\r\n$7FFF\r\n", 0, 32767},
      {"pair beyond 16 bits counts as 0", "node1\\\r\n30\r\n10,40000\r\n", 10, 0},
      {"level beyond 16 bits matches level 0", "node1\\\r\n30\r\n65546,40\r\n", 0, 40},
      {"lone LF line ends", "node1\\\n30\n10,12\n", 10, 12},
      {"Ctrl-Z ends the data", "node1\\\r\n30\r\n\x1a" "10,12\r\n", 10, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(c.lines_from_6, c.security_level), std::nullopt);
    EXPECT_EQ(door::MaxStore, c.max_store);
    EXPECT_EQ(door::NodePath, "node1\\");
  }
}

TEST_F(SettingsTest, NodePathIsLineSixExactly) {
  // The blank after the last backslash belongs to the path and must survive the read.
  EXPECT_EQ(Read("C:\\BBS\\NODE 2\\ \r\n30\r\n", 0), std::nullopt);
  EXPECT_EQ(door::NodePath, "C:\\BBS\\NODE 2\\ ");
  EXPECT_EQ(Read(std::string(300, 'p') + "\r\n30\r\n", 0), std::nullopt);
  EXPECT_EQ(door::NodePath, std::string(255, 'p'));
  EXPECT_EQ(door::MaxStore, 30);
}

TEST_F(SettingsTest, BadLineSevenShowsTheUsageTextOnTheLocalScreen) {
  const char* usage[] = {
      "Bad configuration.  Format for MINVAULT.CFG is: ",
      "  Door type (VORLAN,PCB,GAP,RBBS,SF or WC)",
      "  Path to door data file",
      "  Your BBS's name",
      "  Sysops Name",
      "  Locked baud rate (0 if not locked!",
      "  Path to Vorlan NODE work directory (not MAIN!) with \"\\\" on end",
      "  Default max. time stored, if not given for this persons security level",
      "  security,time",
      "     ..",
      "     ..",
      "  security,time",
      "(The \"security,time\" lines are NOT needed, if you don't want",
      " to have security-specific time storage amounts.",
  };
  for (const char* bad : {"thirty", "40000", "-32769", "$10000"}) {
    // Without this the usage text of the previous round would satisfy the checks.
    platform::screen::Crt().ClrScr();
    EXPECT_EQ(Read(std::string("node1\\\r\n") + bad + "\r\n10,20\r\n", 10), 0) << bad;
    for (int row = 1; row <= 14; ++row) {
      const std::string line = usage[row - 1];
      const std::string shown = platform::screen::LocalScreen().RowText(row);
      EXPECT_EQ(shown.substr(0, line.size()), line) << bad << " row " << row;
      // The rest of the row must be blank, so a longer text that merely begins correctly fails.
      EXPECT_EQ(shown.find_first_not_of(' ', line.size()), std::string::npos) << bad << " row " << row;
    }
    EXPECT_EQ(door::MaxStore, -999) << bad;
  }
}

TEST_F(SettingsTest, UnreadableFileIsFatalErrorOne) {
  // The message names MINVAULT.CFG although missing.cfg was asked for: its text does not follow
  // the argument. The halt code is 0 here too.
  EXPECT_EQ(RunToHalt([] { door::ReadSettingsFrom("missing.cfg"); }), 0);
  EXPECT_TRUE(FindOnScreen("Error reading file: MINVAULT.CFG!").has_value());
  EXPECT_TRUE(FindOnScreen("Please inform the sysop!").has_value());
}

}  // namespace
