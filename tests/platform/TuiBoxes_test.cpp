// The editor toolkit's screen operations and virtual screens: box styles, titled
// boxes, clipped writes, and the two slide effects with their step delays.
#include <gtest/gtest.h>

#include <string>

#include "support/platform/FakeClock.h"
#include "support/platform/ScreenText.h"
#include "platform/screen/ScreenBuffer.h"
#include "platform/tui/ScreenOps.h"
#include "platform/tui/VirtualScreen.h"

namespace {

namespace tui = platform::tui;
using platform::screen::ScreenBuffer;
using testing_support::ScreenText;

TEST(TuiBoxStyles, LineCharactersOfEachStyle) {
  struct Case {
    int style;
    tui::BoxChars chars;
  };
  // Styles 3 and 4 mix the first two: style 3 has the horizontal of 1 and the vertical of 2, style
  // 4 the reverse. Their corners are codes of their own.
  const Case cases[] = {
      {1, {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3}},
      {2, {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA}},
      {3, {0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xBA}},
      {4, {0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    const tui::BoxChars got = tui::BoxStyleChars(c.style);
    EXPECT_EQ(got.top_left, c.chars.top_left);
    EXPECT_EQ(got.top_right, c.chars.top_right);
    EXPECT_EQ(got.bottom_left, c.chars.bottom_left);
    EXPECT_EQ(got.bottom_right, c.chars.bottom_right);
    EXPECT_EQ(got.horizontal, c.chars.horizontal);
    EXPECT_EQ(got.vertical, c.chars.vertical);
  }
}

TEST(TuiTitledBox, FramesFillsAndCentresTheTitle) {
  ScreenBuffer screen;
  // A pattern that the box uses nowhere, so that both an unfilled inside cell and a stray write
  // outside can be seen.
  screen.Fill(0xB2, 0x0F);
  // The three attributes are border, title and inside, in that order, followed by the box style.
  tui::TitledBox(screen, 7, 10, 73, 13, 0x4C, 0x4E, 0x44, 3, "Minvault Time Editor v4.1");
  EXPECT_EQ(screen.At(7, 10).ch, 0xD6);
  EXPECT_EQ(screen.At(73, 10).ch, 0xB7);
  EXPECT_EQ(screen.At(7, 13).ch, 0xD3);
  EXPECT_EQ(screen.At(73, 13).ch, 0xBD);
  EXPECT_EQ(screen.At(40, 13).ch, 0xC4);
  EXPECT_EQ(screen.At(73, 11).ch, 0xBA);
  EXPECT_EQ(screen.At(7, 12).attr, 0x4C);
  // 67 columns wide, a 25-character title: 21 border cells before it.
  EXPECT_EQ(ScreenText(screen, 28, 10, 25), "Minvault Time Editor v4.1");
  EXPECT_EQ(screen.At(28, 10).attr, 0x4E);
  EXPECT_EQ(screen.At(27, 10).ch, 0xC4);
  EXPECT_EQ(screen.At(27, 10).attr, 0x4C);
  EXPECT_EQ(screen.At(53, 10).ch, 0xC4);
  // Columns 8 to 72 are the inside without the border; one of the two inner rows is checked for
  // its blanks and the other for its attribute.
  for (int col = 8; col <= 72; ++col) {
    EXPECT_EQ(screen.At(col, 11).ch, ' ');
    EXPECT_EQ(screen.At(col, 12).attr, 0x44);
  }
  // Outside the box nothing changed.
  EXPECT_EQ(screen.At(6, 10).ch, 0xB2);
  EXPECT_EQ(screen.At(74, 13).attr, 0x0F);
  EXPECT_EQ(screen.At(7, 14).ch, 0xB2);
}

// Columns 10 to 20 leave 9 cells between the corners, so "A title f" is all that fits. The cut
// must spare the right corner and the cell beyond it.
TEST(TuiTitledBox, TitleLongerThanTheBorderIsCutBetweenTheCorners) {
  ScreenBuffer screen;
  tui::TitledBox(screen, 10, 5, 20, 7, 0x1F, 0x1E, 0x1F, 1, "A title far too long");
  EXPECT_EQ(screen.At(10, 5).ch, 0xDA);
  EXPECT_EQ(screen.At(20, 5).ch, 0xBF);
  EXPECT_EQ(ScreenText(screen, 11, 5, 9), "A title f");
  EXPECT_EQ(screen.At(21, 5).ch, ' ');
}

TEST(TuiWriteAt, WritesInTheAttributeAndClipsAtTheScreenEdge) {
  ScreenBuffer screen;
  // Columns 76 to 80 hold five of the seven letters; F and G are dropped.
  tui::WriteAt(screen, 76, 3, 0x40, "ABCDEFG");
  EXPECT_EQ(ScreenText(screen, 76, 3, 5), "ABCDE");
  EXPECT_EQ(screen.At(80, 3).attr, 0x40);
  EXPECT_EQ(screen.At(1, 4).ch, ' ');  // no wrap onto the next row
  EXPECT_EQ(screen.At(1, 4).attr, 0x07);
  tui::WriteAt(screen, 1, 26, 0x40, "X");  // below the screen: nothing
  // The attribute comes before the character here, the reverse of ScreenBuffer::Fill.
  tui::ClearScreen(screen, 0x0F, 0xB2);
  EXPECT_EQ(screen.At(80, 25).ch, 0xB2);
  EXPECT_EQ(screen.At(1, 1).attr, 0x0F);
}

TEST(TuiSavedRect, PutsBackExactlyWhatWasThere) {
  ScreenBuffer screen;
  tui::WriteAt(screen, 10, 10, 0x1E, "beneath");
  // A full copy of the cells, taken before anything is drawn, to compare with at the end.
  const ScreenBuffer before = screen;
  // Must be made before the box is drawn, and over the same rectangle, since it can put back only
  // what it has seen.
  tui::SavedRect saved(screen, 5, 9, 30, 11);
  tui::TitledBox(screen, 5, 9, 30, 11, 0x3F, 0x3E, 0x30, 2, "over");
  saved.Restore();
  EXPECT_TRUE(std::equal(before.Bytes(), before.Bytes() + platform::screen::kScreenBytes, screen.Bytes()));
}

// Puts a fake clock in place for each test, so that the delays of a slide are counted and not
// waited for. scoped_ is declared after clock_ and so is destroyed first, while the clock it
// refers to still exists.
class TuiSlide : public ::testing::Test {
 protected:
  testing_support::FakeClock clock_;
  testing_support::ScopedFakeClock scoped_{clock_};
};

TEST_F(TuiSlide, InFromTheRightOneColumnPerStepWithoutPause) {
  ScreenBuffer screen;
  screen.Fill(0xB2, 0x0F);
  tui::VirtualScreen line(0x1F);
  line.WriteAt(1, 25, 0x1F, "MVEdit v4.1");
  EXPECT_EQ(line.Buffer().At(40, 25).attr, 0x1F);
  // A rectangle one row high: only row 25 of the virtual screen is shown, and row 24 of the target
  // must keep its pattern.
  line.SlideOnto(screen, 1, 25, 80, 25, tui::SlideEffect::kInFromRight);
  EXPECT_EQ(clock_.Delays(), 0);
  // The 11 characters of the text and 69 blanks make the full 80 columns; the blanks replace the
  // pattern too.
  EXPECT_EQ(screen.RowText(25), "MVEdit v4.1" + std::string(69, ' '));
  for (int col = 1; col <= 80; ++col) EXPECT_EQ(screen.At(col, 25).attr, 0x1F);
  EXPECT_EQ(screen.At(1, 24).ch, 0xB2);
}

// The picture enters with its last row first and is pushed down a row at each step, so the top row
// of the screen shows rows 25, 24 and so on to 1.
TEST_F(TuiSlide, DownFromTheTopOneRowEveryFiftyMilliseconds) {
  ScreenBuffer screen;
  tui::VirtualScreen picture(0x0F);
  for (int row = 1; row <= 25; ++row) picture.WriteAt(1, row, 0x0A, "row " + std::to_string(row));
  std::vector<std::string> top_rows;
  // Called at each delay, so it records the top row as it stands after every step.
  clock_.on_wait = [&] { top_rows.push_back(ScreenText(screen, 1, 1, 6)); };
  picture.SlideOnto(screen, 1, 1, 80, 25, tui::SlideEffect::kDownFromTop);
  // One delay for each of the 25 rows, the last included: 25 * 50 = 1250 ms in all.
  EXPECT_EQ(clock_.Delays(), 25);
  EXPECT_EQ(clock_.ElapsedMs(), 25 * 50);
  // ASSERT, because the checks below index into the list and would read outside a shorter one.
  ASSERT_EQ(top_rows.size(), 25u);
  // After step 1 the picture's last row stands at the top; after the last, its first.
  EXPECT_EQ(top_rows.front(), "row 25");
  EXPECT_EQ(top_rows[1], "row 24");
  // Six characters are read each time, so the one-digit row number is followed by a blank.
  EXPECT_EQ(top_rows.back(), "row 1 ");
  EXPECT_TRUE(std::equal(screen.Bytes(), screen.Bytes() + platform::screen::kScreenBytes,
                         picture.Buffer().Bytes()));
}

}  // namespace
