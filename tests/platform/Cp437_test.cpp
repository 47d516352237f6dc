// Code page 437 spot checks and the round trip of every byte through Unicode.
#include "platform/text/Cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Bytes 1, 7, 13 and 27 are control codes elsewhere, but here they map to the glyphs the PC screen
// shows for them.
TEST(Cp437Test, GlyphsOfThePcCharacterSet) {
  struct Case {
    uint8_t byte;
    char32_t code_point;
  };
  const Case cases[] = {
      {254, U'\u25A0'}, {176, U'\u2591'}, {177, U'\u2592'}, {178, U'\u2593'}, {219, U'\u2588'},
      {179, U'\u2502'}, {196, U'\u2500'}, {201, U'\u2554'}, {188, U'\u255D'}, {218, U'\u250C'},
      {1, U'\u263A'},   {7, U'\u2022'},   {13, U'\u266A'},  {27, U'\u2190'},  {127, U'\u2302'},
      {'A', U'A'},      {' ', U' '},      {130, U'\u00E9'}, {225, U'\u00DF'}, {255, U'\u00A0'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.byte});
    EXPECT_EQ(platform::text::Cp437ToUnicode(c.byte), c.code_point);
  }
}

// Starts at 1 because byte 0 becomes a space, as byte 32 does, and would count as a duplicate.
TEST(Cp437Test, EveryByteComesBackFromItsCodePoint) {
  std::set<char32_t> seen;
  for (int byte = 1; byte < 256; ++byte) {
    const char32_t code_point = platform::text::Cp437ToUnicode(static_cast<uint8_t>(byte));
    EXPECT_TRUE(seen.insert(code_point).second) << "duplicate glyph for " << byte;
    EXPECT_EQ(platform::text::UnicodeToCp437(code_point), byte);
  }
  EXPECT_EQ(platform::text::UnicodeToCp437(U'\n'), '\n');
  // A character that the code page lacks becomes a question mark.
  EXPECT_EQ(platform::text::UnicodeToCp437(U'\u4E00'), '?');
}

TEST(Cp437Test, Utf8OfBytes) {
  EXPECT_EQ(platform::text::Cp437ToUtf8("\xfe Hi\xc9"), "\xE2\x96\xA0 Hi\xE2\x95\x94");
  // The explicit length keeps the leading zero byte, at which a plain literal would end. It
  // becomes a space, and 0x82 becomes é.
  EXPECT_EQ(platform::text::Cp437ToUtf8(std::string_view("\x00\x82", 2)), " \xC3\xA9");
  std::string out;
  // A code point above U+FFFF needs four UTF-8 bytes.
  platform::text::AppendUtf8(out, U'\U0001F600');
  EXPECT_EQ(out, "\xF0\x9F\x98\x80");
}

}  // namespace
