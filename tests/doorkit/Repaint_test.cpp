// The repaint of a saved screen, checked against the local screen buffer and the
// bytes sent to the caller.
#include "doorkit/Repaint.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "doorkit/Output.h"
#include "doorkit/Serial.h"
#include "doorkit/Session.h"
#include "doorkit/StatusLine.h"
#include "platform/screen/ScreenBuffer.h"
#include "platform/screen/TextWindow.h"
#include "support/doorkit/ConsoleScreenFixture.h"
#include "support/doorkit/SerialMemoryLine.h"

namespace {

using testing_support::ConsoleScreenTest;

// Adds nothing to the shared console fixture; it only gives these tests their own suite name.
class RepaintTest : public ConsoleScreenTest {};

TEST_F(RepaintTest, RepaintPutsTheSavedRowsBackWithColoursAndCursor) {
  std::array<uint8_t, platform::screen::kScreenBytes> image{};
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const std::size_t offset = static_cast<std::size_t>((row - 1) * 80 + (col - 1)) * 2;
      image[offset] = static_cast<uint8_t>('A' + (row + col) % 26);
      image[offset + 1] = static_cast<uint8_t>(col < 40 ? 0x1E : 0x4F);
    }
  }
  doorkit::StatusLine(true);
  platform::screen::LocalScreen().Fill('#', 0x70);
  doorkit::RepaintScreen(image.data(), 12, 7, 3, 1);

  for (int row = 1; row <= 23; ++row) {
    const int last_col = row == 23 ? 78 : 80;
    for (int col = 1; col <= last_col; ++col) {
      const std::size_t offset = static_cast<std::size_t>((row - 1) * 80 + (col - 1)) * 2;
      const platform::screen::Cell cell = platform::screen::LocalScreen().At(col, row);
      ASSERT_EQ(cell.ch, image[offset]) << "column " << col << " row " << row;
      ASSERT_EQ(cell.attr, image[offset + 1]) << "column " << col << " row " << row;
    }
  }
  EXPECT_EQ(TextAt(79, 23, 2), "  ");
  EXPECT_EQ(TextAt(2, 24, 9), "John Doe ");  // the bar is the live one, not the image's
  EXPECT_EQ(platform::screen::Crt().WhereX(), 12);
  EXPECT_EQ(platform::screen::Crt().WhereY(), 7);
  EXPECT_EQ(doorkit::DoorFg(), 3);
  EXPECT_EQ(doorkit::DoorBg(), 1);
}

TEST_F(RepaintTest, RepaintWithoutAnsiSendsOnlyTheCharactersOfRowsOneToTwentyThree) {
  testing_support::SerialMemoryLine line(1);
  doorkit::Session.BaudRate = 2400;
  doorkit::Session.ComPort = 1;
  doorkit::Session.AnsiOn = false;
  doorkit::ComOpen(1);
  std::array<uint8_t, platform::screen::kScreenBytes> image{};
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
  doorkit::RepaintScreen(image.data(), 5, 5, 7, 0);
  doorkit::ComClose();
  EXPECT_EQ(line.TakeSent(), "\x0c" + expected_rows + " \b");
}

}  // namespace
