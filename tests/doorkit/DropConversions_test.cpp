// The drop-file field conversions on their own: port from a COMn line, CALLINFO.BBS
// speed codes, seconds to minutes, blank trimming and the 16-bit store.
#include <gtest/gtest.h>

#include <string>

#include "doorkit/DropCommon.h"
#include "doorkit/DropFiles.h"

namespace {

// Reads the character at index 3 and nothing else: "COM10" gives 1, and "   7" gives 7 because the
// letters before it are not checked. A short line or a non-digit gives 0.
TEST(DropConversions, PortIsTheFourthCharacterAlone) {
  const struct {
    const char* line;
    int16_t port;
  } cases[] = {
      {"COM0:", 0}, {"COM2:", 2}, {"COM4", 4}, {"COM10", 1}, {"COM", 0}, {"", 0},
      {"COMX", 0},  {"com3", 3},  {"   7", 7}, {"COM-1", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.line << '"');
    EXPECT_EQ(doorkit::PortFromComLine(c.line), c.port);
  }
}

// Codes 0 to 5 have fixed speeds, code 5 giving 0. Other codes return the second argument, here
// 77.
TEST(DropConversions, CallinfoSpeedCodes) {
  const struct {
    int32_t code;
    int32_t speed;
  } cases[] = {{0, 2400}, {1, 300}, {2, 1200}, {3, 9600}, {4, 19200}, {5, 0}, {6, 77}, {7, 77}, {-1, 77}, {2400, 77}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code);
    EXPECT_EQ(doorkit::CallinfoSpeed(c.code, 77), c.speed);
  }
}

// The whole text must be a number, so a trailing blank gives 0. A leading "$" means hexadecimal:
// "$10" is 16.
TEST(DropConversions, TextToNumberGivesZeroForNoNumber) {
  EXPECT_EQ(doorkit::NumberOrZero("2400"), 2400);
  EXPECT_EQ(doorkit::NumberOrZero("$10"), 16);
  EXPECT_EQ(doorkit::NumberOrZero("Local"), 0);
  EXPECT_EQ(doorkit::NumberOrZero(""), 0);
  EXPECT_EQ(doorkit::NumberOrZero("2400 "), 0);
  EXPECT_EQ(doorkit::NumberOrZero("99999999999"), 0);
}

// Division drops the remainder towards zero: 119 s is 1 minute and -59 s is 0. 3600000 s would be
// 60000 minutes and is held at 32767.
TEST(DropConversions, SecondsToWholeMinutes) {
  const struct {
    int32_t seconds;
    int16_t minutes;
  } cases[] = {
      {119, 1}, {120, 2}, {59, 0}, {0, 0}, {32767, 546}, {-59, 0}, {-120, -2},
      // Beyond a 16-bit second count the minutes still come out right ...
      {40000, 666},
      // ... and past the minute range they are held at its limit, never wrapped.
      {3600000, 32767}, {2147483647, 32767}, {-2147483647 - 1, -32768},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seconds << " s");
    EXPECT_EQ(doorkit::MinutesFromSeconds(c.seconds), c.minutes);
  }
}

// Values wrap here and are not held: 70000 - 65536 = 4464.
TEST(DropConversions, SixteenBitFieldsKeepTheLowBits) {
  EXPECT_EQ(doorkit::Low16(50), 50);
  EXPECT_EQ(doorkit::Low16(70000), 4464);
  EXPECT_EQ(doorkit::Low16(65536 + 50), 50);
  EXPECT_EQ(doorkit::Low16(65535), -1);
  EXPECT_EQ(doorkit::Low16(32768), -32768);
  EXPECT_EQ(doorkit::Low16(-1), -1);
}

// Tabs and NUL bytes stay. The s suffix keeps the NULs, at which a plain literal would be cut.
TEST(DropConversions, TrimBlanksRemovesOnlySpacesAtTheEnds) {
  using namespace std::string_literals;
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"  JOHN SMITH   ", "JOHN SMITH"},
      {"JOHN SMITH", "JOHN SMITH"},
      {"     ", ""},
      {"", ""},
      {"\tA\t", "\tA\t"},
      {" \0A \0 "s, "\0A \0"s},
      {"Local", "Local"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.in << '"');
    EXPECT_EQ(doorkit::TrimBlanks(c.in), c.out);
  }
}

}  // namespace
