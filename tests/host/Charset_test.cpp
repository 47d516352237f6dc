// The caller's character set: cp437 output as UTF-8 with controls and escape sequences
// untouched, UTF-8 input folded to cp437 (also when split across reads or broken), the
// filter around the telnet filter, runs of bytes encoded as single bytes are by every
// filter, and the per-port setting.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/lines/Charset.h"
#include "host/lines/TelnetFilter.h"

namespace {

using host::lines::Charset;
using host::lines::CharsetFilter;
using host::lines::Cp437ToUtf8Encoder;
using host::lines::Utf8ToCp437Decoder;

// One encoder lives for the whole string, so an escape sequence is followed from byte to byte, and
// each call starts afresh outside any sequence.
std::string Encode(std::string_view cp437) {
  Cp437ToUtf8Encoder encoder;
  std::string out;
  for (const char c : cp437) encoder.Encode(static_cast<uint8_t>(c), out);
  return out;
}

// Nothing is flushed at the end: a character still incomplete when the string runs out stays in
// the decoder and adds nothing to the result.
std::string Decode(std::string_view utf8) {
  Utf8ToCp437Decoder decoder;
  std::string out;
  for (const char c : utf8) decoder.Decode(static_cast<uint8_t>(c), out);
  return out;
}

// A byte's meaning depends on what came before it. In the row with 0x1F after ESC, 0x1F passes raw
// because the sequence is still open, "7" ends the sequence, and the 0x10 after it is a glyph
// again. Literals such as "\x1B" "7" are split because a hex escape swallows every hex digit that
// follows it.
TEST(Charset, DoorOutputBecomesUtf8WithControlsAndSequencesUntouched) {
  // The texts are std::string, not char pointers, so that the row of controls can hold a NUL; its
  // length of 7 is given for the same reason.
  const struct {
    const char* label;
    std::string cp437;
    std::string utf8;
  } cases[] = {
      {"plain ASCII", "Choice: ", "Choice: "},
      {"box corners and lines", "\xC9\xCD\xBB\xBA\xC8\xBC", "╔═╗║╚╝"},
      {"shades and the small square", "\xB0\xB1\xB2\xDB\xFE", "░▒▓█■"},
      {"accented letters and the last byte", "\x82\x84\xE1\xFF", "éäß\u00A0"},
      {"PC pictures in the control range", "\x01\x03\x10\x11\x1E\x1F", "☺♥►◄▲▼"},
      {"controls a terminal acts on", std::string("\r\n\b\a\f\t\0", 7), std::string("\r\n\b\a\f\t\0", 7)},
      {"DEL stays DEL", "\x7F", "\x7F"},
      {"colour sequence between glyphs", "\xDB\x1B[1;33;44m\xDB", "█\x1B[1;33;44m█"},
      {"clear screen and cursor position", "\x1B[2J\x1B[12;40H\xC4", "\x1B[2J\x1B[12;40H─"},
      {"private CSI with intermediate", "\x1B[?25l\x1B[0 q\xB3", "\x1B[?25l\x1B[0 q│"},
      {"RIPscrip query", "\x1B[!\xB3", "\x1B[!│"},
      {"two-byte escape", "\x1B" "7\xB3\x1B" "8", "\x1B" "7│\x1B" "8"},
      {"escape with intermediate (charset select)", "\x1B(B\xB3", "\x1B(B│"},
      {"control inside a sequence passes, the sequence goes on", "\x1B[1\r;2H\x10", "\x1B[1\r;2H►"},
      {"a control between ESC and its final byte", "\x1B\x1F" "7\x10", "\x1B\x1F" "7►"},
      {"ESC inside a sequence starts a new one", "\x1B[1\x1B[2J\xB3", "\x1B[1\x1B[2J│"},
      {"a high byte breaks a sequence and is a glyph", "\x1B[1\xB3m", "\x1B[1│m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Encode(c.cp437), c.utf8);
  }
}

// The round trip also shows that no two high bytes share a character: if they did, both would
// decode to the same byte and one of them would fail.
TEST(Charset, EveryHighByteIsOneUtf8Character) {
  // The counter is an int because a uint8_t would wrap from 0xFF to 0 and the loop would not end.
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const std::string utf8 = Encode(std::string(1, static_cast<char>(byte)));
    ASSERT_GE(utf8.size(), 2u) << byte;
    EXPECT_EQ(Decode(utf8), std::string(1, static_cast<char>(byte))) << "round trip of " << byte;
  }
}

// The number of question marks is part of the rule. A well-formed start that is broken off gives
// one for all its bytes, so E2 95 before "1" is a single "?". Bytes that cannot form a character
// give one each: the overlong forms of 2, 3 and 4 bytes make 9. Folding is not the reverse of
// encoding below 0x20: 0x01 goes out as ☺, but ☺ comes in as "?", or a typed ♪ would act as a
// carriage return.
TEST(Charset, CallerInputIsFoldedToOneByteEach) {
  const struct {
    const char* label;
    std::string utf8;
    std::string cp437;
  } cases[] = {
      {"ASCII and controls", "2\r\x1B[A\b", "2\r\x1B[A\b"},
      {"two-byte letters", "éß", "\x82\xE1"},
      {"three-byte box and shade", "═░■", "\xCD\xB0\xFE"},
      {"no cp437 form", "€", "?"},
      {"four-byte character", "\xF0\x9F\x98\x80" "1", "?1"},
      {"pictures of controls never become controls", "♪←⌂☺", "????"},
      {"C1 control", "\xC2\x85", "?"},
      {"stray continuation byte", "\x80" "a", "?a"},
      {"bytes UTF-8 never uses", "\xC0\xC1\xF5\xFF" "b", "????b"},
      {"broken off by ASCII", "\xE2\x95" "1", "?1"},
      {"broken off by a new character", "\xC3" "é", "?\x82"},
      {"overlong forms", "\xC0\xAF\xE0\x80\xAF\xF0\x80\x80\xAF", "?????????"},
      {"surrogate", "\xED\xA0\x80", "???"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "????"},
      {"largest code point", "\xF4\x8F\xBF\xBF", "?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Decode(c.utf8), c.cp437);
  }
}

TEST(Charset, CharacterSplitAcrossReadsIsHeldUntilWhole) {
  const std::string box = "╔";  // E2 95 94
  // The character has three bytes, so the cuts fall after the first and after the second; each cut
  // gets a new decoder.
  for (size_t cut = 1; cut < box.size(); ++cut) {
    Utf8ToCp437Decoder decoder;
    std::string out;
    for (size_t i = 0; i < cut; ++i) decoder.Decode(static_cast<uint8_t>(box[i]), out);
    // An unfinished character must not be reported as "?" yet, since the next read may complete
    // it.
    EXPECT_EQ(out, "") << cut;
    EXPECT_TRUE(decoder.Pending());
    for (size_t i = cut; i < box.size(); ++i) decoder.Decode(static_cast<uint8_t>(box[i]), out);
    EXPECT_EQ(out, "\xC9") << cut;
    EXPECT_FALSE(decoder.Pending());
  }
}

// The filter over telnet: UTF-8 split across reads, and telnet's own rules kept.
TEST(Charset, FilterAroundTelnetKeepsBothProtocols) {
  CharsetFilter filter(std::make_unique<host::lines::TelnetFilter>());
  std::string offers;
  filter.Start(offers);
  EXPECT_FALSE(offers.empty()) << "telnet's option offers still go out";

  std::string to_uart;
  std::string to_host;
  const std::string first = "1\xE2\x95";  // "1" and the start of U+2554
  const std::string second = "\x94\r";
  // The read ends inside the character: E2 95 is held back and only the "1" comes through.
  filter.Decode(reinterpret_cast<const uint8_t*>(first.data()), first.size(), to_uart, to_host);
  EXPECT_EQ(to_uart, "1");
  // The NUL is appended as a string of its own because a string built from a literal would stop at
  // it.
  const std::string rest = second + std::string(1, '\0');  // CR NUL is telnet's CR
  filter.Decode(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), to_uart, to_host);
  // Output is appended, so the "1" of the first read is still in front.
  EXPECT_EQ(to_uart, "1\xC9\r");

  std::string sent;
  for (const char c : std::string("\x1B[0m\xB1\xFF")) filter.Encode(static_cast<uint8_t>(c), sent);
  // 0xFF goes out as U+00A0 (C2 A0): no IAC to double.
  EXPECT_EQ(sent, "\x1B[0m▒\xC2\xA0");
}

// Runs of bytes encode as the bytes one at a time do, through every filter kind, also
// when a run ends inside an escape sequence or next to an IAC.
TEST(Charset, RunsEncodeAsSingleBytesDo) {
  // Filter state must survive from one run to the next: "\x1B[1;3" and "1m" are one colour
  // sequence cut in two, and the ESC that ends the seventh run belongs to the "[0m" of the last.
  // The empty run must add nothing.
  const std::vector<std::string> runs = {
      "", "plain text", "\xFF", "a\xFF\xFF" "b\xFF", "\x1B[1;3", "1m\xB1\xDB\r\n", "\xFF\x1B", "[0m\xC9"};
  // The return type is spelled out because the branches build different classes, from which no
  // common type would be deduced.
  const auto make = [](int kind) -> std::unique_ptr<host::lines::ByteFilter> {
    if (kind == 0) return std::make_unique<host::lines::PassThroughFilter>();
    if (kind == 1) return std::make_unique<host::lines::TelnetFilter>();
    return std::make_unique<CharsetFilter>(std::make_unique<host::lines::TelnetFilter>());
  };
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    // Two filters of the same kind are needed, as each keeps its own place in a sequence.
    auto whole = make(kind);
    auto single = make(kind);
    std::string by_runs;
    std::string by_bytes;
    for (const std::string& run : runs) {
      whole->Encode(reinterpret_cast<const uint8_t*>(run.data()), run.size(), by_runs);
      for (const char c : run) single->Encode(static_cast<uint8_t>(c), by_bytes);
      EXPECT_EQ(by_runs, by_bytes) << "after " << testing::PrintToString(run);
    }
  }
}

// The port's own variable wins over the shared one. An unknown name there does not fall back to
// the shared value: with "utf8" for all and "ebcdic" for port 1, port 1 gets Cp437 and a problem
// text, while port 2 still gets Utf8.
TEST(Charset, SettingPerPortAndForAllPorts) {
  const struct {
    const char* all;    // MINVAULT_CHARSET
    const char* port1;  // MINVAULT_CHARSET1
    Charset want1, want2;
    bool problem1;
  } cases[] = {
      {nullptr, nullptr, Charset::Cp437, Charset::Cp437, false},
      {"utf8", nullptr, Charset::Utf8, Charset::Utf8, false},
      {"UTF-8", nullptr, Charset::Utf8, Charset::Utf8, false},
      {"utf8", "cp437", Charset::Cp437, Charset::Utf8, false},
      {"cp437", "utf8", Charset::Utf8, Charset::Cp437, false},
      {nullptr, "Utf8", Charset::Utf8, Charset::Cp437, false},
      {"latin1", nullptr, Charset::Cp437, Charset::Cp437, true},
      {"utf8", "ebcdic", Charset::Cp437, Charset::Utf8, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.all ? c.all : "-") + "/" + (c.port1 ? c.port1 : "-"));
    // A null must remove the variable, or the value set by the previous row would still count.
    if (c.all) {
      setenv("MINVAULT_CHARSET", c.all, 1);
    } else {
      unsetenv("MINVAULT_CHARSET");
    }
    if (c.port1) {
      setenv("MINVAULT_CHARSET1", c.port1, 1);
    } else {
      unsetenv("MINVAULT_CHARSET1");
    }
    std::string problem;
    EXPECT_EQ(host::lines::CharsetForPort(1, problem), c.want1);
    // Checked before port 2 is asked, because that call is handed the same string.
    EXPECT_EQ(!problem.empty(), c.problem1) << problem;
    EXPECT_EQ(host::lines::CharsetForPort(2, problem), c.want2);
  }
  // The environment belongs to the whole process, so later tests would inherit what is left here.
  unsetenv("MINVAULT_CHARSET");
  unsetenv("MINVAULT_CHARSET1");
}

}  // namespace
