// A fixture for tests of the status bar, chat and shell: a fresh local screen with the
// door's working window, a local session, a fake clock and a fake keyboard.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/platform/FakeClock.h"
#include "support/platform/FakeKeyboard.h"
#include "doorkit/Output.h"
#include "doorkit/Session.h"
#include "doorkit/StatusLine.h"
#include "doorkit/SysopKeys.h"
#include "platform/screen/TextWindow.h"
#include "platform/screen/ScreenBuffer.h"

namespace testing_support {

class ConsoleScreenTest : public ::testing::Test {
 protected:
  static constexpr int32_t kStartSeconds = 12 * 3600;

  ConsoleScreenTest() : clock_(kStartSeconds), scoped_clock_(clock_), scoped_keyboard_(keyboard_) {
    doorkit::Session = doorkit::SessionRecord{};
    doorkit::Session.UserName = "John Doe";
    doorkit::Session.DoorName = "MinVault";
    doorkit::Session.SecurityLevel = 10;
    doorkit::Session.TimeLimit = 60;
    doorkit::Session.BaudRate = 0;
    doorkit::Session.AnsiOn = true;
    doorkit::Session.StartTime = doorkit::StartTimeOfDay{12, 0, 0};
    doorkit::StatusHelp = false;
    doorkit::InChat = false;
    platform::screen::LocalScreen().Fill(' ', 0x07);
    platform::screen::TextWindow& crt = platform::screen::Crt();
    crt.Window(1, 1, 80, 25);
    crt.SetTextAttr(0x07);
    crt.Window(1, 1, 80, 23);
    doorkit::ResetLocalInterpreter();
  }

  // Text of the screen row from a column on, as many characters as expected holds.
  static std::string TextAt(int col, int row, std::size_t length) {
    return platform::screen::LocalScreen().RowText(row).substr(static_cast<std::size_t>(col - 1), length);
  }
  static uint8_t AttrAt(int col, int row) { return platform::screen::LocalScreen().At(col, row).attr; }

  FakeClock clock_;
  ScopedFakeClock scoped_clock_;
  FakeKeyboard keyboard_;
  ScopedFakeKeyboard scoped_keyboard_;
};

}  // namespace testing_support
