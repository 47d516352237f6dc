// The status bar's two layouts, the sysop keys and the repaint of a saved screen,
// checked against the local screen buffer.
#include "doorkit/StatusLine.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "doorkit/KeyInput.h"
#include "doorkit/Output.h"
#include "doorkit/ScreenBlock.h"
#include "doorkit/Session.h"
#include "platform/Halt.h"
#include "platform/bios/LocalKeyboard.h"
#include "platform/screen/TextWindow.h"
#include "doorkit/Serial.h"
#include "support/doorkit/ConsoleScreenFixture.h"
#include "support/doorkit/SerialMemoryLine.h"
#include "support/platform/RunToHalt.h"

namespace {

using testing_support::ConsoleScreenTest;

class StatusLineTest : public ConsoleScreenTest {};

TEST_F(StatusLineTest, NormalLayoutPutsEveryTextAtItsColumn) {
  Session.DoorName = "ABCDEFGHIJKLMNOPQRST";  // 20 characters: centred from column 30
  clock_.Advance(5 * 60 * 1000 + 30 * 1000);
  StatusLine(true);

  EXPECT_EQ(TextAt(1, 24, 10), " John Doe ");
  EXPECT_EQ(TextAt(30, 24, 20), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(TextAt(66, 24, 15), "Time On  :   5 ");
  EXPECT_EQ(TextAt(1, 25, 20), " Security Level: 10 ");
  EXPECT_EQ(TextAt(33, 25, 15), "[HOME] For Help");
  EXPECT_EQ(TextAt(52, 25, 7), "(LOCAL)");
  EXPECT_EQ(TextAt(66, 25, 15), "Time Left : 55 ");
  for (int row = 24; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(AttrAt(col, row), 112) << "column " << col << " row " << row;
  }
}

TEST_F(StatusLineTest, SpeedIsCentredByItsLength) {
  struct Case {
    int32_t baud;
    int col;
    std::string text;
  };
  for (const Case& c : {Case{0, 52, "(LOCAL)"}, Case{2400, 52, "(2400)"}, Case{300, 53, "(300)"},
                        Case{115200, 51, "(115200)"}}) {
    Session.BaudRate = c.baud;
    StatusLine(true);
    EXPECT_EQ(TextAt(c.col - 1, 25, c.text.size() + 2), " " + c.text + " ") << "speed " << c.baud;
  }
}

TEST_F(StatusLineTest, CountsAreRewrittenInPlaceWithoutClearing) {
  Session.TimeLimit = 200;
  StatusLine(true);
  EXPECT_EQ(TextAt(66, 25, 14), "Time Left :200");

  // Something drawn over the bar stays: only the texts are written again.
  platform::LocalScreen().At(20, 24) = platform::Cell{'X', 112};
  Session.TimeLimit = 5;
  clock_.Advance(125 * 60 * 1000 / 100);  // 1 minute 15 seconds
  StatusLine(false);
  EXPECT_EQ(TextAt(66, 25, 14), "Time Left :  4");
  EXPECT_EQ(TextAt(66, 24, 14), "Time On  :   1");
  EXPECT_EQ(TextAt(20, 24, 1), "X");
}

TEST_F(StatusLineTest, LeavesCursorAndAttributeOfTheWorkingWindow) {
  platform::TextWindow& crt = platform::Crt();
  crt.GotoXY(17, 9);
  crt.SetTextAttr(0x1E);
  StatusLine(true);
  EXPECT_EQ(crt.WhereX(), 17);
  EXPECT_EQ(crt.WhereY(), 9);
  EXPECT_EQ(crt.TextAttr(), 0x1E);
  EXPECT_EQ(crt.WindowTop(), 1);
  EXPECT_EQ(crt.WindowBottom(), 23);
  EXPECT_NE(SavedCursorShape, 0xFFFF);
}

TEST_F(StatusLineTest, LongNamesAreCutAtTheScreenEdgeAndNeverScrollTheBar) {
  Session.UserName = std::string(120, 'N');
  Session.DoorName = std::string(200, 'D');
  StatusLine(true);
  EXPECT_EQ(TextAt(1, 25, 17), " Security Level: ");
  EXPECT_EQ(TextAt(1, 23, 80), std::string(80, ' '));
  EXPECT_EQ(AttrAt(1, 23), 0x07);
}

TEST_F(StatusLineTest, HomeTogglesTheHelpLayoutAndClearsTheOther) {
  StatusLine(true);
  keyboard_.PressExtended(platform::kScanHome);
  EXPECT_EQ(ReadLocalKey(), 0);
  EXPECT_TRUE(StatusHelp);
  EXPECT_EQ(TextAt(1, 24, 20), " [F6] Take 5 Minutes");
  EXPECT_EQ(TextAt(30, 24, 21), "[ALT]+[D] Drop To DOS");
  EXPECT_EQ(TextAt(65, 24, 16), "[F9] Quit Door  ");
  EXPECT_EQ(TextAt(1, 25, 20), " [F7] Give 5 Minutes");
  EXPECT_EQ(TextAt(30, 25, 51), "[F10] Chat Mode" + std::string(36, ' '));

  keyboard_.PressExtended(platform::kScanHome);
  EXPECT_EQ(ReadLocalKey(), 0);
  EXPECT_FALSE(StatusHelp);
  EXPECT_EQ(TextAt(1, 24, 29), " John Doe" + std::string(20, ' '));
  EXPECT_EQ(TextAt(1, 25, 32), " Security Level: 10" + std::string(13, ' '));
  EXPECT_EQ(TextAt(59, 24, 7), std::string(7, ' '));
}

TEST_F(StatusLineTest, F6AndF7ChangeTheLimitByFiveAndShowIt) {
  StatusLine(true);
  keyboard_.PressExtended(platform::kScanF7);
  EXPECT_EQ(ReadLocalKey(), 0);
  EXPECT_EQ(Session.TimeLimit, 65);
  EXPECT_EQ(TextAt(66, 25, 14), "Time Left : 65");

  for (int press = 0; press < 13; ++press) keyboard_.PressExtended(platform::kScanF6);
  for (int press = 0; press < 13; ++press) EXPECT_EQ(ReadLocalKey(), 0);
  EXPECT_EQ(Session.TimeLimit, 0);
  EXPECT_EQ(MinutesLeft(), 0);
  EXPECT_EQ(TextAt(66, 25, 14), "Time Left :  0");

  keyboard_.PressExtended(platform::kScanF6);
  EXPECT_EQ(ReadLocalKey(), 0);
  EXPECT_EQ(Session.TimeLimit, -5);  // no lower bound
  EXPECT_EQ(TextAt(66, 25, 14), "Time Left : -5");
}

TEST_F(StatusLineTest, OrdinaryKeysComeBackAndUnassignedExtendedKeysAreSwallowed) {
  keyboard_.Type("a\r");
  keyboard_.PressExtended(59);  // F1
  keyboard_.PressExtended(72);  // cursor up
  keyboard_.Type("z");
  EXPECT_EQ(ReadLocalKey(), 'a');
  EXPECT_EQ(ReadLocalKey(), '\r');
  EXPECT_EQ(ReadLocalKey(), 0);
  EXPECT_EQ(ReadLocalKey(), 0);
  EXPECT_EQ(ReadLocalKey(), 'z');
  EXPECT_EQ(Session.TimeLimit, 60);
}

TEST_F(StatusLineTest, ReadLocalKeyWaitsIdlyForAKey) {
  clock_.on_wait = [this] {
    if (clock_.Idles() == 3) keyboard_.Type("k");
  };
  EXPECT_EQ(ReadLocalKey(), 'k');
  EXPECT_EQ(clock_.Idles(), 3);
}

TEST_F(StatusLineTest, F9EndsTheProgramWithExitCodeZero) {
  keyboard_.PressExtended(platform::kScanF9);
  EXPECT_EQ(testing_support::RunToHalt(ReadLocalKey), 0) << "F9 did not end the program";
}

TEST_F(StatusLineTest, RepaintPutsTheSavedRowsBackWithColoursAndCursor) {
  std::array<uint8_t, platform::kScreenBytes> image{};
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const std::size_t offset = static_cast<std::size_t>((row - 1) * 80 + (col - 1)) * 2;
      image[offset] = static_cast<uint8_t>('A' + (row + col) % 26);
      image[offset + 1] = static_cast<uint8_t>(col < 40 ? 0x1E : 0x4F);
    }
  }
  StatusLine(true);
  platform::LocalScreen().Fill('#', 0x70);
  RepaintScreen(image.data(), 12, 7, 3, 1);

  for (int row = 1; row <= 23; ++row) {
    const int last_col = row == 23 ? 78 : 80;
    for (int col = 1; col <= last_col; ++col) {
      const std::size_t offset = static_cast<std::size_t>((row - 1) * 80 + (col - 1)) * 2;
      const platform::Cell cell = platform::LocalScreen().At(col, row);
      ASSERT_EQ(cell.ch, image[offset]) << "column " << col << " row " << row;
      ASSERT_EQ(cell.attr, image[offset + 1]) << "column " << col << " row " << row;
    }
  }
  EXPECT_EQ(TextAt(79, 23, 2), "  ");
  EXPECT_EQ(TextAt(2, 24, 9), "John Doe ");  // the bar is the live one, not the image's
  EXPECT_EQ(platform::Crt().WhereX(), 12);
  EXPECT_EQ(platform::Crt().WhereY(), 7);
  EXPECT_EQ(DoorFg(), 3);
  EXPECT_EQ(DoorBg(), 1);
}

TEST_F(StatusLineTest, RepaintWithoutAnsiSendsOnlyTheCharactersOfRowsOneToTwentyThree) {
  testing_support::SerialMemoryLine line(1);
  Session.BaudRate = 2400;
  Session.ComPort = 1;
  Session.AnsiOn = false;
  ComOpen(1);
  std::array<uint8_t, platform::kScreenBytes> image{};
  std::string expected_rows;
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const std::size_t offset = static_cast<std::size_t>((row - 1) * 80 + (col - 1)) * 2;
      image[offset] = static_cast<uint8_t>('a' + (row * 7 + col) % 26);
      image[offset + 1] = static_cast<uint8_t>(row % 2 == 0 ? 0x1E : 0x07);
      if (row < 23 || (row == 23 && col <= 78)) expected_rows.push_back(static_cast<char>(image[offset]));
    }
  }
  line.TakeSent();
  RepaintScreen(image.data(), 5, 5, 7, 0);
  ComClose();
  EXPECT_EQ(line.TakeSent(), "\x0c" + expected_rows + " \b");
}

}  // namespace
