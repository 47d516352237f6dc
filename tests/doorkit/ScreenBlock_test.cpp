// Screen blocks: the layout of cells in screen memory and in the buffer, round trips,
// and rectangles that would reach outside the screen.
#include "doorkit/ScreenBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "platform/screen/ScreenBuffer.h"

namespace {

class ScreenBlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every byte of screen memory different from its neighbours.
    uint8_t* bytes = platform::screen::LocalScreen().Bytes();
    for (std::size_t i = 0; i < platform::screen::kScreenBytes; ++i)
      bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
  }
  void TearDown() override { platform::screen::LocalScreen().Fill(' ', 0x07); }
  const uint8_t* Screen() { return platform::screen::LocalScreen().Bytes(); }
};

TEST_F(ScreenBlockTest, FullScreenSaveIsScreenMemory) {
  std::array<uint8_t, 4001> buffer{};
  buffer[4000] = 0xAA;
  doorkit::ReadScreenBlock(1, 1, 80, 25, buffer.data());
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 4000, Screen()));
  EXPECT_EQ(buffer[4000], 0xAA) << "a full save fills exactly 4000 bytes";
  EXPECT_EQ(buffer[3998], platform::screen::LocalScreen().At(80, 25).ch);
  EXPECT_EQ(buffer[3999], platform::screen::LocalScreen().At(80, 25).attr);
}

TEST_F(ScreenBlockTest, OneRowIsItsHundredSixtyBytes) {
  std::array<uint8_t, 160> row{};
  doorkit::ReadScreenBlock(1, 5, 80, 5, row.data());
  EXPECT_TRUE(std::equal(row.begin(), row.end(), Screen() + 640));
}

TEST_F(ScreenBlockTest, InnerRectangleIsPackedRowAfterRow) {
  // Columns 3-5 of rows 2-3: three cells a row, rows 160 bytes apart on screen.
  std::vector<uint8_t> block(3 * 2 * 2);
  doorkit::ReadScreenBlock(3, 2, 5, 3, block.data());
  std::vector<uint8_t> expected;
  for (int row = 2; row <= 3; ++row) {
    const uint8_t* from = Screen() + (row - 1) * 160 + 2 * 2;
    expected.insert(expected.end(), from, from + 6);
  }
  EXPECT_EQ(block, expected);
}

TEST_F(ScreenBlockTest, WriteBackRestoresAndTouchesOnlyTheRectangle) {
  std::array<uint8_t, 4000> before{};
  doorkit::ReadScreenBlock(1, 1, 80, 25, before.data());
  std::vector<uint8_t> block(79 * 2, 0x41);
  doorkit::WriteScreenBlock(1, 10, 79, 10, block.data());
  for (int col = 1; col <= 80; ++col) {
    const platform::screen::Cell& cell = platform::screen::LocalScreen().At(col, 10);
    if (col <= 79) {
      EXPECT_EQ(cell.ch, 0x41);
      EXPECT_EQ(cell.attr, 0x41);
    } else {
      EXPECT_EQ(cell.ch, before[9 * 160 + 158]);
    }
  }
  EXPECT_EQ(platform::screen::LocalScreen().At(1, 11).ch, before[10 * 160]);
  doorkit::WriteScreenBlock(1, 1, 80, 25, before.data());
  EXPECT_TRUE(std::equal(before.begin(), before.end(), Screen()));
}

TEST_F(ScreenBlockTest, RectanglesOutsideTheScreenOrCrossedCopyNothing) {
  struct Bad {
    int16_t x1, y1, x2, y2;
  };
  const Bad bad[] = {{0, 1, 80, 25}, {1, 1, 81, 25}, {1, 0, 80, 1}, {1, 25, 80, 26}, {5, 1, 4, 1}, {1, 5, 80, 4}};
  std::array<uint8_t, 8000> buffer{};
  std::array<uint8_t, 4000> before{};
  doorkit::ReadScreenBlock(1, 1, 80, 25, before.data());
  for (const Bad& b : bad) {
    SCOPED_TRACE(testing::Message() << b.x1 << "," << b.y1 << "-" << b.x2 << "," << b.y2);
    buffer.fill(0x5A);
    doorkit::ReadScreenBlock(b.x1, b.y1, b.x2, b.y2, buffer.data());
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t v) { return v == 0x5A; }));
    doorkit::WriteScreenBlock(b.x1, b.y1, b.x2, b.y2, buffer.data());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), Screen()));
  }
}

}  // namespace
