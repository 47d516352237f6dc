// The status bar's two layouts, checked against the local screen buffer.
#include "doorkit/StatusLine.h"

#include <gtest/gtest.h>

#include <string>

#include "doorkit/CursorShape.h"
#include "doorkit/Session.h"
#include "platform/screen/TextWindow.h"
#include "support/doorkit/ConsoleScreenFixture.h"

namespace {

using testing_support::ConsoleScreenTest;

// Draws the status bar into the local screen buffer under a fake clock and reads the cells back by
// column and row. Each test sets up the shared doorkit::Session or the working window, calls
// StatusLine, then compares text, attributes or cursor state. StatusLine(true) lays out the whole
// bar, while StatusLine(false) writes only the texts again. The minute counts follow from the
// clock and the session's limit, so moving the clock changes them.
class StatusLineTest : public ConsoleScreenTest {};

TEST_F(StatusLineTest, NormalLayoutPutsEveryTextAtItsColumn) {
  doorkit::Session.DoorName = "ABCDEFGHIJKLMNOPQRST";  // 20 characters: centred from column 30
  // The half minute is dropped: 5:30 shows as 5 minutes on and 55 left.
  clock_.Advance(5 * 60 * 1000 + 30 * 1000);
  doorkit::StatusLine(true);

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
  // The start column fits 55 minus half the length, rounded down: 7 characters give 55 - 3 = 52, 8
  // give 55 - 4 = 51.
  for (const Case& c : {Case{0, 52, "(LOCAL)"}, Case{2400, 52, "(2400)"}, Case{300, 53, "(300)"},
                        Case{115200, 51, "(115200)"}}) {
    SCOPED_TRACE(testing::Message() << "speed " << c.baud);
    doorkit::Session.BaudRate = c.baud;
    doorkit::StatusLine(true);
    EXPECT_EQ(TextAt(c.col - 1, 25, c.text.size() + 2), " " + c.text + " ");
  }
}

TEST_F(StatusLineTest, CountsAreRewrittenInPlaceWithoutClearing) {
  doorkit::Session.TimeLimit = 200;
  doorkit::StatusLine(true);
  EXPECT_EQ(TextAt(66, 25, 14), "Time Left :200");

  // Something drawn over the bar stays: only the texts are written again.
  platform::screen::LocalScreen().At(20, 24) = platform::screen::Cell{'X', 112};
  doorkit::Session.TimeLimit = 5;
  clock_.Advance(125 * 60 * 1000 / 100);  // 1 minute 15 seconds
  doorkit::StatusLine(false);
  // Right-aligned in three columns, the 4 also covers the old 200, so no clearing is needed.
  EXPECT_EQ(TextAt(66, 25, 14), "Time Left :  4");
  EXPECT_EQ(TextAt(66, 24, 14), "Time On  :   1");
  EXPECT_EQ(TextAt(20, 24, 1), "X");
}

TEST_F(StatusLineTest, LeavesCursorAndAttributeOfTheWorkingWindow) {
  platform::screen::TextWindow& crt = platform::screen::Crt();
  crt.GotoXY(17, 9);
  crt.SetTextAttr(0x1E);
  doorkit::StatusLine(true);
  EXPECT_EQ(crt.WhereX(), 17);
  EXPECT_EQ(crt.WhereY(), 9);
  EXPECT_EQ(crt.TextAttr(), 0x1E);
  EXPECT_EQ(crt.WindowTop(), 1);
  EXPECT_EQ(crt.WindowBottom(), 23);
  EXPECT_NE(doorkit::SavedCursorShape, 0xFFFF);
}

// Wrapping past column 80 would spoil the start of row 25, and scrolling would lift a bar row into
// row 23.
TEST_F(StatusLineTest, LongNamesAreCutAtTheScreenEdgeAndNeverScrollTheBar) {
  doorkit::Session.UserName = std::string(120, 'N');
  doorkit::Session.DoorName = std::string(200, 'D');
  doorkit::StatusLine(true);
  EXPECT_EQ(TextAt(1, 25, 17), " Security Level: ");
  EXPECT_EQ(TextAt(1, 23, 80), std::string(80, ' '));
  EXPECT_EQ(AttrAt(1, 23), 0x07);
}

}  // namespace
