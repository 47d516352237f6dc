// The sysop keys of the local keyboard, checked against the session and the status bar.
#include "doorkit/SysopKeys.h"

#include <gtest/gtest.h>

#include <string>

#include "doorkit/Session.h"
#include "doorkit/SessionTime.h"
#include "doorkit/StatusLine.h"
#include "platform/Halt.h"
#include "platform/bios/LocalKeyboard.h"
#include "support/doorkit/ConsoleScreenFixture.h"
#include "support/platform/RunToHalt.h"

namespace {

using testing_support::ConsoleScreenTest;

// Feeds keys to the fake local keyboard and checks what ReadLocalKey returns and what each key did
// to the session and the bar. Ordinary keys come back as characters, while a sysop key is acted on
// inside the call, which then returns 0. F9 is the exception, because it ends the program instead
// of returning.
class SysopKeysTest : public ConsoleScreenTest {};

TEST_F(SysopKeysTest, HomeTogglesTheHelpLayoutAndClearsTheOther) {
  doorkit::StatusLine(true);
  keyboard_.PressExtended(platform::bios::kScanHome);
  EXPECT_EQ(doorkit::ReadLocalKey(), 0);
  EXPECT_TRUE(doorkit::StatusHelp);
  EXPECT_EQ(TextAt(1, 24, 20), " [F6] Take 5 Minutes");
  EXPECT_EQ(TextAt(30, 24, 21), "[ALT]+[D] Drop To DOS");
  EXPECT_EQ(TextAt(65, 24, 16), "[F9] Quit Door  ");
  EXPECT_EQ(TextAt(1, 25, 20), " [F7] Give 5 Minutes");
  EXPECT_EQ(TextAt(30, 25, 51), "[F10] Chat Mode" + std::string(36, ' '));

  keyboard_.PressExtended(platform::bios::kScanHome);
  EXPECT_EQ(doorkit::ReadLocalKey(), 0);
  EXPECT_FALSE(doorkit::StatusHelp);
  EXPECT_EQ(TextAt(1, 24, 29), " John Doe" + std::string(20, ' '));
  // The blanks must reach column 32: the help layout's [F10] starts at column 30, so a shorter
  // rewrite would leave "[F1" before [HOME].
  EXPECT_EQ(TextAt(1, 25, 32), " Security Level: 10" + std::string(13, ' '));
  // Column 65 held the bracket of [F9], one column before Time On begins, so only clearing removes
  // it.
  EXPECT_EQ(TextAt(59, 24, 7), std::string(7, ' '));
}

TEST_F(SysopKeysTest, F6AndF7ChangeTheLimitByFiveAndShowIt) {
  doorkit::StatusLine(true);
  keyboard_.PressExtended(platform::bios::kScanF7);
  EXPECT_EQ(doorkit::ReadLocalKey(), 0);
  EXPECT_EQ(doorkit::Session.TimeLimit, 65);
  EXPECT_EQ(TextAt(66, 25, 14), "Time Left : 65");

  // All 13 presses are queued before the first read; 13 times 5 takes the limit from 65 to exactly
  // 0.
  for (int press = 0; press < 13; ++press) keyboard_.PressExtended(platform::bios::kScanF6);
  for (int press = 0; press < 13; ++press) EXPECT_EQ(doorkit::ReadLocalKey(), 0);
  EXPECT_EQ(doorkit::Session.TimeLimit, 0);
  EXPECT_EQ(doorkit::MinutesLeft(), 0);
  EXPECT_EQ(TextAt(66, 25, 14), "Time Left :  0");

  keyboard_.PressExtended(platform::bios::kScanF6);
  EXPECT_EQ(doorkit::ReadLocalKey(), 0);
  EXPECT_EQ(doorkit::Session.TimeLimit, -5);  // no lower bound
  EXPECT_EQ(TextAt(66, 25, 14), "Time Left : -5");
}

// An extended key gives one 0 and nothing more. Were its scan code passed on, 59 would read as ';'
// and 72 as 'H'.
TEST_F(SysopKeysTest, OrdinaryKeysComeBackAndUnassignedExtendedKeysAreSwallowed) {
  keyboard_.Type("a\r");
  keyboard_.PressExtended(59);  // F1
  keyboard_.PressExtended(72);  // cursor up
  keyboard_.Type("z");
  EXPECT_EQ(doorkit::ReadLocalKey(), 'a');
  EXPECT_EQ(doorkit::ReadLocalKey(), '\r');
  EXPECT_EQ(doorkit::ReadLocalKey(), 0);
  EXPECT_EQ(doorkit::ReadLocalKey(), 0);
  EXPECT_EQ(doorkit::ReadLocalKey(), 'z');
  EXPECT_EQ(doorkit::Session.TimeLimit, 60);
}

// The key arrives during the third idle wait, and the count staying at 3 shows that it is picked
// up without another wait.
TEST_F(SysopKeysTest, ReadLocalKeyWaitsIdlyForAKey) {
  clock_.on_wait = [this] {
    if (clock_.Idles() == 3) keyboard_.Type("k");
  };
  EXPECT_EQ(doorkit::ReadLocalKey(), 'k');
  EXPECT_EQ(clock_.Idles(), 3);
}

TEST_F(SysopKeysTest, F9EndsTheProgramWithExitCodeZero) {
  keyboard_.PressExtended(platform::bios::kScanF9);
  EXPECT_EQ(testing_support::RunToHalt(doorkit::ReadLocalKey), 0) << "F9 did not end the program";
}

}  // namespace
