// The console text window: window bounds, relative cursor, wrap, scroll inside the
// window, control characters and clearing, checked on a private screen buffer.
#include "platform/screen/TextWindow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>

namespace {

using platform::screen::ScreenBuffer;
using platform::screen::TextWindow;

class TextWindowTest : public ::testing::Test {
 protected:
  // Takes screen columns and rows counted from 1, not window positions, so it can also look
  // outside the window. The row string counts from 0, hence col - 1.
  std::string Text(int col, int row, std::size_t length) const {
    return screen_.RowText(row).substr(static_cast<std::size_t>(col - 1), length);
  }

  ScreenBuffer screen_;
  // Holds on to screen_, which must therefore stay declared above it: members are built in order
  // and destroyed in reverse.
  TextWindow crt_{screen_};
};

TEST_F(TextWindowTest, WindowTakesValidCornersOnlyAndHomesTheCursor) {
  struct Case {
    int x1, y1, x2, y2;
    bool accepted;
  };
  // The limits are the 80 by 25 screen. A window of one cell is valid; corners in the wrong order
  // are refused, not swapped.
  const Case cases[] = {
      {1, 1, 80, 25, true}, {10, 5, 20, 8, true}, {5, 5, 5, 5, true},   {0, 1, 80, 25, false},
      {1, 0, 80, 25, false}, {1, 1, 81, 25, false}, {1, 1, 80, 26, false}, {10, 5, 9, 8, false},
      {10, 5, 20, 4, false},
  };
  for (const Case& c : cases) {
    // Each row starts from a known window with the cursor away from its home, so that a refused
    // call shows as no change and an accepted one as a cursor back at 1,1.
    crt_.Window(2, 2, 30, 10);
    crt_.GotoXY(3, 3);
    crt_.Window(c.x1, c.y1, c.x2, c.y2);
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2);
    if (c.accepted) {
      EXPECT_EQ(crt_.WindowLeft(), c.x1);
      EXPECT_EQ(crt_.WindowTop(), c.y1);
      EXPECT_EQ(crt_.WindowRight(), c.x2);
      EXPECT_EQ(crt_.WindowBottom(), c.y2);
      EXPECT_EQ(crt_.WhereX(), 1);
      EXPECT_EQ(crt_.WhereY(), 1);
    } else {
      EXPECT_EQ(crt_.WindowLeft(), 2);
      EXPECT_EQ(crt_.WindowBottom(), 10);
      EXPECT_EQ(crt_.WhereX(), 3);
      EXPECT_EQ(crt_.WhereY(), 3);
    }
  }
}

TEST_F(TextWindowTest, GotoXYIsRelativeAndIgnoresTargetsOutsideTheWindow) {
  crt_.Window(10, 5, 20, 8);
  // Column 11 is the last of this window: 10 + 11 - 1 = 20 and 5 + 3 - 1 = 7, the screen cell
  // checked below.
  crt_.GotoXY(11, 3);
  EXPECT_EQ(crt_.WhereX(), 11);
  EXPECT_EQ(crt_.WhereY(), 3);
  crt_.Write('*');
  EXPECT_EQ(screen_.At(20, 7).ch, '*');
  // The window is 11 columns by 4 rows, so 12 and 5 are the first values beyond it. A bad target
  // is ignored whole, not clamped to the edge.
  for (auto [col, row] : {std::pair{0, 1}, {12, 1}, {1, 0}, {1, 5}, {-1, 2}}) {
    SCOPED_TRACE(testing::Message() << col << "," << row);
    crt_.GotoXY(2, 2);
    crt_.GotoXY(col, row);
    EXPECT_EQ(crt_.WhereX(), 2) << col << "," << row;
    EXPECT_EQ(crt_.WhereY(), 2) << col << "," << row;
  }
}

TEST_F(TextWindowTest, WritesInTheAttributeAndWrapsAtTheRightEdge) {
  crt_.Window(10, 5, 14, 8);
  crt_.SetTextAttr(0x1E);
  // Five cells fit on the first row; "fg" goes to the second and leaves the cursor at column 3.
  crt_.Write("abcdefg");
  EXPECT_EQ(Text(10, 5, 5), "abcde");
  EXPECT_EQ(Text(10, 6, 5), "fg   ");
  EXPECT_EQ(screen_.At(15, 5).ch, ' ');  // nothing beyond the window
  EXPECT_EQ(screen_.At(10, 5).attr, 0x1E);
  EXPECT_EQ(crt_.WhereX(), 3);
  EXPECT_EQ(crt_.WhereY(), 2);
}

TEST_F(TextWindowTest, ScrollsOnlyTheWindowAndBlanksTheNewLineInTheAttribute) {
  // One mark just outside each side of the window; a scroll that moved a cell too many would
  // disturb one of them.
  screen_.At(9, 5).ch = '<';
  screen_.At(15, 5).ch = '>';
  screen_.At(10, 4).ch = '^';
  screen_.At(10, 9).ch = 'v';
  crt_.Window(10, 5, 14, 7);
  // 14 characters in a window of 15 cells: two full rows and four cells of the third, with no
  // scroll yet.
  crt_.Write("11111222223333");
  // Set before the scroll because the blank row takes the attribute current at that moment, not
  // that of the rows moved up.
  crt_.SetTextAttr(0x20);
  crt_.Write("3");  // the last cell: the window scrolls at once, as on the PC console
  EXPECT_EQ(Text(10, 5, 5), "22222");
  EXPECT_EQ(Text(10, 6, 5), "33333");
  EXPECT_EQ(Text(10, 7, 5), "     ");
  EXPECT_EQ(screen_.At(10, 7).attr, 0x20);
  EXPECT_EQ(crt_.WhereX(), 1);
  EXPECT_EQ(crt_.WhereY(), 3);
  EXPECT_EQ(Text(9, 5, 1), "<");
  EXPECT_EQ(Text(15, 5, 1), ">");
  EXPECT_EQ(Text(10, 4, 1), "^");
  EXPECT_EQ(Text(10, 9, 1), "v");
}

TEST_F(TextWindowTest, ControlCharacters) {
  int beeps = 0;
  crt_.SetBeepHandler([&beeps] { ++beeps; });
  crt_.Window(1, 1, 80, 3);
  // CR only moves the cursor, so "abc" stays and the later "xy" overwrites its first two letters,
  // leaving "xyc".
  crt_.Write("abc\r");
  EXPECT_EQ(crt_.WhereX(), 1);
  crt_.Write("\b");  // not past column 1
  EXPECT_EQ(crt_.WhereX(), 1);
  crt_.Write("xy\n");  // LF keeps the column
  EXPECT_EQ(crt_.WhereX(), 3);
  EXPECT_EQ(crt_.WhereY(), 2);
  // From column 3 of row 2 two backspaces lead to column 1, where Z is stored. BEL takes no cell,
  // so the cursor rests at column 2.
  crt_.Write("\b\bZ\a");
  EXPECT_EQ(Text(1, 1, 3), "xyc");
  EXPECT_EQ(Text(1, 2, 3), "Z  ");
  EXPECT_EQ(beeps, 1);
  // The first LF reaches row 3, the second scrolls, so the Z row moves from row 2 to row 1.
  crt_.Write("\n\n");  // LF on the bottom row scrolls
  EXPECT_EQ(Text(1, 1, 3), "Z  ");
  EXPECT_EQ(crt_.WhereX(), 2);
  EXPECT_EQ(crt_.WhereY(), 3);
  crt_.Write("\x1b\x0c\x07");  // ESC and FF are glyphs; BEL beeps
  EXPECT_EQ(Text(2, 3, 2), "\x1b\x0c");
  EXPECT_EQ(beeps, 2);
  // WriteGlyph stores what Write would act on: the BEL code becomes a cell and the count stays at
  // 2.
  crt_.WriteGlyph('\a');
  EXPECT_EQ(Text(4, 3, 1), "\a");
  EXPECT_EQ(beeps, 2);
}

TEST_F(TextWindowTest, ClearingStaysInsideTheWindow) {
  screen_.Fill('#', 0x07);
  crt_.Window(3, 2, 6, 3);
  crt_.SetTextAttr(0x4F);
  // Window position 3,2 is screen cell 5,3, so ClrEol may blank columns 5 and 6 only and leaves
  // the cursor where it is.
  crt_.GotoXY(3, 2);
  crt_.ClrEol();
  EXPECT_EQ(Text(1, 3, 8), "####  ##");
  EXPECT_EQ(screen_.At(5, 3).attr, 0x4F);
  EXPECT_EQ(crt_.WhereX(), 3);
  crt_.ClrScr();
  EXPECT_EQ(Text(1, 1, 8), "########");
  EXPECT_EQ(Text(1, 2, 8), "##    ##");
  EXPECT_EQ(Text(1, 3, 8), "##    ##");
  EXPECT_EQ(Text(1, 4, 8), "########");
  EXPECT_EQ(crt_.WhereX(), 1);
  EXPECT_EQ(crt_.WhereY(), 1);
}

TEST_F(TextWindowTest, ChangesRaiseTheGeneration) {
  // The presenter redraws only when the generation moved.
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"Write", [this] { crt_.Write('a'); }},
      {"WriteGlyphs", [this] { crt_.WriteGlyphs("abc"); }},
      {"ClrScr", [this] { crt_.ClrScr(); }},
      {"ClrEol", [this] { crt_.ClrEol(); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    const uint64_t before = screen_.Generation();
    change();
    // Only growth is asked for, not a step of one, so a change may raise the counter several
    // times.
    EXPECT_GT(screen_.Generation(), before);
  }
}

TEST_F(TextWindowTest, GlyphRunsStoreWhatSingleGlyphsStore) {
  // Runs of every length from a few columns in: within a row, to the edge, across
  // wraps and across the scroll at the bottom; high glyphs and attributes kept whole.
  std::string glyphs;
  // Codes 0x80 to 0xF5, negative where char is signed, and all different, so a widened or
  // misplaced glyph shows up.
  for (int i = 0; i < 40; ++i) glyphs.push_back(static_cast<char>(0x80 + i * 3));
  // Length 0 is included: an empty run must change neither cells nor cursor.
  for (std::size_t length = 0; length <= glyphs.size(); ++length) {
    ScreenBuffer single_screen;
    TextWindow single(single_screen);
    // Seven columns by three rows. From 3,2 there are 5 cells left on row 2 and 7 on row 3, so the
    // 12th glyph causes the first scroll and each further 7 another: five in a run of 40.
    crt_.Window(70, 20, 76, 22);
    single.Window(70, 20, 76, 22);
    for (TextWindow* window : {&crt_, &single}) {
      window->GotoXY(3, 2);
      window->SetTextAttr(0x9C);
    }
    crt_.WriteGlyphs(std::string_view(glyphs).substr(0, length));
    for (const char c : glyphs.substr(0, length)) single.WriteGlyph(c);
    SCOPED_TRACE(testing::Message() << "run of " << length);
    // Compares the whole screen, attributes and cells outside the window included.
    EXPECT_EQ(std::memcmp(screen_.Bytes(), single_screen.Bytes(), platform::screen::kScreenBytes), 0);
    EXPECT_EQ(crt_.WhereX(), single.WhereX());
    EXPECT_EQ(crt_.WhereY(), single.WhereY());
    // single_screen is new in each round but screen_ is not; without this reset the leftovers of
    // the last run would count as differences.
    screen_.Fill(' ', 0x07);
  }
}

// Compares addresses: the shared window must write to the very LocalScreen object, not to a copy.
TEST(CrtTest, IsTheWindowOverTheLocalScreen) {
  EXPECT_EQ(&platform::screen::Crt().Screen(), &platform::screen::LocalScreen());
}

}  // namespace
