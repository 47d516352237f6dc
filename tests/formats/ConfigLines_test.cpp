// The configuration file's number rule (pair texts and typed amounts) and its
// "security,time" pair lines.
#include "formats/ConfigLines.h"

#include <gtest/gtest.h>

namespace {

// Leading spaces are skipped, a sign or a $ for hexadecimal may follow, and the rest must be
// digits to the very end. Anything else gives 0, as does a value out of range: "$8000" is 32768
// and becomes 0, not -32768.
TEST(ConfigLines, TextsConvertAsSixteenBitNumbersOrZero) {
  const struct {
    const char* text;
    int16_t value;
  } cases[] = {
      {"", 0},           {"12", 12},         {"   12", 12},   {"12 ", 0},         {"+5", 5},
      {"-5", -5},        {"$1f", 31},        {"$", 0},       {"1a", 0},          {"1 2", 0},
      {"32767", 32767},  {"-32768", -32768}, {"32768", 0},   {"-32769", 0},      {"99999999999", 0},
      {"$7FFF", 32767},  {"$8000", 0},       {"-", 0},       {"\t12", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
    EXPECT_EQ(formats::TextToInt16(c.text), c.value);
  }
}

// Without a comma there is no pair. With one, each side converts by itself: "10,30,40" leaves
// "30,40" on the right, which is no number, so the time is 0, while "10 ,30" loses its level to
// the trailing blank.
TEST(ConfigLines, PairLinesSplitAtTheFirstComma) {
  EXPECT_FALSE(formats::ParseSecurityPair("a remark").has_value());
  EXPECT_FALSE(formats::ParseSecurityPair("0").has_value());
  const struct {
    const char* line;
    int16_t security;
    int16_t time;
  } cases[] = {
      {"10,30", 10, 30}, {"10, 30", 10, 30}, {"10 ,30", 0, 30}, {"10,30,40", 10, 0},
      {",", 0, 0},       {"x,y", 0, 0},      {"10,40000", 10, 0}, {"$A,-32768", 10, -32768},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto pair = formats::ParseSecurityPair(c.line);
    // Must stop the test here, since the lines below dereference the pair.
    ASSERT_TRUE(pair.has_value());
    EXPECT_EQ(pair->security, c.security);
    EXPECT_EQ(pair->time, c.time);
  }
}

}  // namespace

TEST(ConfigLines, ASettingWithACommaIsNoPair) {
  // Taken as a pair it would give level 0 a maximum of 0.
  EXPECT_FALSE(formats::ParseSecurityPair("MINVAULT_HANDBACK=doorstmp,moduser").has_value());
  EXPECT_TRUE(formats::ParseSecurityPair("10,30").has_value());
}
