// The editor toolkit's message box and prompt window: layout, the OK button, the
// acknowledging keys, the growing animation, line input, and the restore.
#include <gtest/gtest.h>

#include <string>

#include "support/platform/FakeClock.h"
#include "support/platform/ScreenText.h"
#include "support/platform/FakeKeyboard.h"
#include "platform/screen/TextWindow.h"
#include "platform/screen/ScreenBuffer.h"
#include "platform/tui/MessageBox.h"
#include "platform/tui/PromptWindow.h"

namespace {

namespace tui = platform::tui;
using platform::screen::ScreenBuffer;
using testing_support::ScreenText;

bool SameScreen(const ScreenBuffer& a, const ScreenBuffer& b) {
  return std::equal(a.Bytes(), a.Bytes() + platform::screen::kScreenBytes, b.Bytes());
}

class TuiWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_.Fill(0xB2, 0x0F);
    tui::WriteAt(screen_, 1, 25, 0x1F, "bottom line");
  }
  // Runs once at each key wait that finds the keyboard empty.
  void AtKeyWait(std::function<void()> step) {
    clock_.on_wait = [this, step] {
      if (clock_.Idles() != seen_idles_ && keyboard_.Empty()) {
        seen_idles_ = clock_.Idles();
        step();
      }
    };
  }

  ScreenBuffer screen_;
  testing_support::FakeClock clock_;
  testing_support::FakeKeyboard keyboard_;
  testing_support::ScopedFakeClock scoped_clock_{clock_};
  testing_support::ScopedFakeKeyboard scoped_keyboard_{keyboard_};
  int seen_idles_ = 0;
};

TEST_F(TuiWindows, MessageBoxIsCentredSizedToItsLongestLineWithTitleAndButton) {
  const ScreenBuffer before = screen_;
  tui::MessageBox box("Notice", screen_);
  box.AddLine("String Not Found");
  box.AddLine("End of data file.");
  int waits = 0;
  AtKeyWait([&] {
    ++waits;
    // 17 characters: inner width 17, a blank and a border each side, 21 wide;
    // two lines, a blank row, the button row and two borders, 6 high.
    EXPECT_EQ(screen_.At(30, 10).ch, 0xC9);
    EXPECT_EQ(screen_.At(50, 10).ch, 0xBB);
    EXPECT_EQ(screen_.At(30, 15).ch, 0xC8);
    EXPECT_EQ(screen_.At(50, 15).ch, 0xBC);
    EXPECT_EQ(screen_.At(29, 12).ch, 0xB2);
    EXPECT_EQ(ScreenText(screen_, 37, 10, 6), "Notice");
    EXPECT_EQ(screen_.At(37, 10).attr, tui::kMessageTitleAttr);
    EXPECT_EQ(ScreenText(screen_, 32, 11, 16), "String Not Found");
    EXPECT_EQ(ScreenText(screen_, 32, 12, 17), "End of data file.");
    EXPECT_EQ(screen_.At(32, 12).attr, tui::kMessageTextAttr);
    // The button "  ~O~K  " as "  OK  ", O in the hot-key colour.
    EXPECT_EQ(ScreenText(screen_, 37, 14, 6), "  OK  ");
    EXPECT_EQ(screen_.At(39, 14).attr, tui::kMessageHotKeyAttr);
    EXPECT_EQ(screen_.At(40, 14).attr, tui::kMessageButtonAttr);
    EXPECT_EQ(screen_.At(37, 14).attr, tui::kMessageButtonAttr);
    if (waits == 1) keyboard_.Type("x ");           // ignored
    else if (waits == 2) keyboard_.PressExtended(0x1C);  // ignored too
    else keyboard_.Type("\r");
  });
  box.Show();
  EXPECT_EQ(waits, 3);
  EXPECT_TRUE(SameScreen(screen_, before));
}

TEST_F(TuiWindows, MessageBoxAcknowledgedWithEscAndWiderTitlesWidenIt) {
  const tui::MessageBoxLayout layout = tui::LayoutMessageBox("Error!", {"Error opening file: MINVAULT.DAT"});
  EXPECT_EQ(layout.right - layout.left + 1, 32 + 4);
  EXPECT_EQ(layout.left, 23);
  EXPECT_EQ(layout.top, 11);
  const tui::MessageBoxLayout wide_title = tui::LayoutMessageBox("A title of some length", {"ok"});
  EXPECT_EQ(wide_title.right - wide_title.left + 1, 22 + 2 + 4);
  const tui::MessageBoxLayout long_line = tui::LayoutMessageBox("T", {std::string(200, 'x')});
  EXPECT_EQ(long_line.left, 1);
  EXPECT_EQ(long_line.right, 80);

  const ScreenBuffer before = screen_;
  tui::MessageBox box("Error!", screen_);
  box.AddLine("Error opening file: MINVAULT.DAT");
  keyboard_.Type("\x1b");
  box.Show();
  EXPECT_TRUE(SameScreen(screen_, before));
}

TEST_F(TuiWindows, PromptWindowGrowsFromItsCentreAndTakesALine) {
  const ScreenBuffer before = screen_;
  tui::PromptWindow window(screen_);
  window.SetFrame(10, 17, 70, 19, 3);
  window.SetTitle("Search for String");
  window.SetColours(0x1F, 0x1F, 0x1F, 0x1F);
  std::vector<bool> corner_drawn;
  clock_.on_wait = [&] { corner_drawn.push_back(screen_.At(10, 17).ch == 0xD6); };
  window.Draw();
  ASSERT_EQ(clock_.Delays(), tui::kGrowSteps);
  EXPECT_EQ(clock_.ElapsedMs(), tui::kGrowSteps * 10);
  // Smaller boxes first; the centre column is framed from the first step on.
  EXPECT_FALSE(corner_drawn.front());
  EXPECT_TRUE(corner_drawn.back());
  EXPECT_EQ(screen_.At(70, 19).ch, 0xBD);
  EXPECT_EQ(ScreenText(screen_, 32, 17, 17), "Search for String");
  EXPECT_EQ(screen_.At(40, 18).attr, 0x1F);
  EXPECT_EQ(screen_.At(9, 18).ch, 0xB2);

  keyboard_.Type("smx\bi");
  keyboard_.PressExtended(0x4B);  // cursor left: ignored
  keyboard_.Type("\r");
  EXPECT_EQ(window.ReadLine(255), "smi");
  EXPECT_EQ(ScreenText(screen_, 12, 18, 4), "smi ");
  // The cursor stood after the text inside the window.
  EXPECT_EQ(platform::screen::Crt().WhereX(), 15);
  EXPECT_EQ(platform::screen::Crt().WhereY(), 18);
  window.Dispose();
  EXPECT_TRUE(SameScreen(screen_, before));
}

TEST_F(TuiWindows, LineInputStopsAtItsLimitAndShowsTheEndOfALongText) {
  tui::PromptWindow window(screen_);
  window.SetFrame(10, 17, 70, 19, 3);
  window.Draw();
  const std::string typed(300, '7');
  keyboard_.Type(typed.substr(0, 299) + "9\b\b8\r");
  const std::string line = window.ReadLine(255);
  EXPECT_EQ(line, std::string(253, '7') + "8");
  // The field runs from column 12 to 68 and keeps a cell for the cursor.
  EXPECT_EQ(ScreenText(screen_, 12, 18, 56), std::string(55, '7') + "8");
  EXPECT_EQ(screen_.At(68, 18).ch, ' ');
  EXPECT_EQ(screen_.At(69, 18).ch, ' ');
  EXPECT_EQ(screen_.At(70, 18).ch, 0xBA);
}

}  // namespace
