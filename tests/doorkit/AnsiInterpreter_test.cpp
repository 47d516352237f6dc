// The local ANSI interpreter on screens of its own: whole strings, taken in runs, draw
// exactly what one step per character draws (characters, attributes, cursor, colour),
// however the text is split, in windows where text wraps and scrolls.
#include "doorkit/AnsiInterpreter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/screen/TextWindow.h"
#include "platform/screen/ScreenBuffer.h"

namespace {

using platform::screen::ScreenBuffer;
using platform::screen::TextWindow;

// A screen with a window, its interpreter, and everything a result consists of.
struct Rig {
  ScreenBuffer screen;
  TextWindow window{screen};
  doorkit::AnsiInterpreter ansi{window};

  Rig(int left, int top, int right, int bottom) {
    // A patterned screen shows cells written outside the window, or not written at all.
    for (int row = 1; row <= platform::screen::kScreenRows; ++row) {
      for (int col = 1; col <= platform::screen::kScreenCols; ++col) {
        screen.At(col, row) = {static_cast<uint8_t>('A' + (col + row) % 26), static_cast<uint8_t>(row)};
      }
    }
    window.SetBeepHandler([] {});
    window.Window(left, top, right, bottom);
  }

  std::string Image() const {
    std::string image(reinterpret_cast<const char*>(screen.Bytes()), platform::screen::kScreenBytes);
    image += static_cast<char>(window.WhereX());
    image += static_cast<char>(window.WhereY());
    image += static_cast<char>(window.TextAttr());
    return image;
  }
};

struct Window {
  int left, top, right, bottom;
};

// Where two screen images first differ, for the failure message.
std::string FirstDifference(const std::string& a, const std::string& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) continue;
    if (i >= platform::screen::kScreenBytes) return "cursor or attribute (byte " + std::to_string(i) + ")";
    const std::size_t cell = i / 2;
    return (i % 2 ? "attribute" : "character") + std::string(" of column ") + std::to_string(cell % 80 + 1) +
           ", row " + std::to_string(cell / 80 + 1);
  }
  return "nothing";
}

TEST(AnsiInterpreterTest, RunsDrawWhatSingleStepsDraw) {
  const std::string long_params = "\x1b[" + std::string(300, '1') + ";2H" + "after";
  const struct {
    const char* name;
    std::string input;
  } cases[] = {
      {"plain text that wraps twice", std::string(27, 'x') + "yz"},
      {"text that scrolls the window", "line one\r\nline two\r\nline three\r\nfour\r\n" + std::string(40, '#')},
      {"a run that fills the last cell", std::string(4 * 10, '=')},
      {"ESC in the middle of a run", "abcdefgh\x1b[1;31mijklmnop\x1b[0mqrst"},
      {"sequences across a wrap", "123456789\x1b[44m0abc\x1b[K\x1b[2Cde"},
      {"controls inside text", "ab\tc\bd\x7f" "e\x07" "f\x0cgh\r\nij" + std::string("\0k", 2)},
      {"cursor moves between runs", "\x1b[2;3Hmid\x1b[A\x1b[2Dup\x1b[s\x1b[3;1Hlow\x1b[uback"},
      {"ESC not followed by [", "a\x1bxb\x1b\x1b[1mc\x1b\x08" "d\x1b\x0c"},
      {"dropped and unknown sequences", "a\x1b[;5Hb\x1b[mc\x1b[Jd\x1b[5ze\x1b[2Kf\x1b[1Jg"},
      {"SGR runs with empty numbers", "\x1b[1;;5mA\x1b[1;m\x1b[36;41mB\x1b[65573mC"},
      {"clear mid-text", "keep\x1b[2Jafter clear\x1b[Hhome"},
      {"parameters past the buffer limit", long_params},
      {"high glyphs and box characters", "\xc9\xcd\xcd\xbb\xb0\xb1\xb2\xdb\xff\x80\x9b[1m"},
  };
  const Window windows[] = {{5, 4, 14, 7}, {1, 1, 80, 23}, {80, 1, 80, 2}};
  for (const Window& w : windows) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " in " << w.left << "," << w.top << "-" << w.right << ","
                                      << w.bottom);
      Rig stepped(w.left, w.top, w.right, w.bottom);
      for (const char ch : c.input) stepped.ansi.WriteChar(ch);
      const std::string expected = stepped.Image();

      Rig whole(w.left, w.top, w.right, w.bottom);
      whole.ansi.Write(c.input);
      EXPECT_EQ(whole.Image(), expected) << "whole string: " << FirstDifference(whole.Image(), expected);

      // Every split into two writes: a sequence or a run cut anywhere continues alike.
      for (std::size_t at = 1; at < c.input.size(); ++at) {
        Rig split(w.left, w.top, w.right, w.bottom);
        split.ansi.Write(std::string_view(c.input).substr(0, at));
        split.ansi.Write(std::string_view(c.input).substr(at));
        if (split.Image() != expected) {
          ADD_FAILURE() << "split at " << at << ": " << FirstDifference(split.Image(), expected);
          break;
        }
      }
    }
  }
}

// What the runs draw, in cells: wrap and scroll inside a 10 x 4 window at column 5,
// row 4, with the colour changing mid-run.
TEST(AnsiInterpreterTest, RunsWrapAndScrollInsideTheWindow) {
  Rig rig(5, 4, 14, 7);
  rig.window.SetTextAttr(0x07);
  rig.ansi.Write("\x1b[2J0123456789abcde\x1b[1;33;44mfghij\r\n\r\nXY");
  // "0123456789" and "abcdefghij" fill two rows; the second line end scrolls the first away.
  EXPECT_EQ(rig.screen.RowText(4).substr(4, 10), "abcdefghij");
  EXPECT_EQ(rig.screen.RowText(5).substr(4, 10), "          ");
  EXPECT_EQ(rig.screen.RowText(7).substr(4, 10), "XY        ");
  EXPECT_EQ(rig.screen.At(9, 4).attr, 0x07) << "e before the colour change";
  EXPECT_EQ(rig.screen.At(10, 4).attr, 0x1E) << "f after it";
  EXPECT_EQ(rig.screen.At(5, 7).attr, 0x1E);
  EXPECT_EQ(rig.window.WhereX(), 3);
  EXPECT_EQ(rig.window.WhereY(), 4);
  EXPECT_EQ(rig.screen.RowText(4).substr(0, 4), "FGHI") << "left of the window untouched";
  EXPECT_EQ(rig.screen.RowText(8).substr(4, 10), "NOPQRSTUVW") << "below the window untouched";
}

TEST(AnsiInterpreterTest, EachScreenHasItsOwnState) {
  Rig first(1, 1, 80, 23);
  Rig second(1, 1, 80, 23);
  first.ansi.Write("\x1b[1");  // a sequence left open on the first screen only
  second.ansi.Write("2mx");
  first.ansi.Write("mx");
  EXPECT_EQ(second.screen.RowText(1).substr(0, 3), "2mx");
  EXPECT_EQ(second.screen.At(1, 1).attr, 0x07);
  EXPECT_EQ(first.screen.At(1, 1).ch, 'x');
  EXPECT_EQ(first.screen.At(1, 1).attr, 0x0F);

  first.window.GotoXY(5, 5);
  first.ansi.Write("\x1b[s");
  second.window.GotoXY(9, 9);
  second.ansi.Write("\x1b[u");
  EXPECT_EQ(second.window.WhereX(), 1) << "the second screen saved nothing";
  first.window.GotoXY(9, 9);
  first.ansi.Write("\x1b[u");
  EXPECT_EQ(first.window.WhereX(), 5);
  first.ansi.Reset();
  first.ansi.Write("\x1b[u");
  EXPECT_EQ(first.window.WhereX(), 1);
  EXPECT_EQ(first.window.WhereY(), 1);
}

}  // namespace
