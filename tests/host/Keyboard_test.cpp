// The terminal key decoder: what terminals send for their keys, and the keys the
// screen library decoded itself, as BIOS key codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/platform/FakeClock.h"
#include "support/platform/FakeKeyboard.h"
#include "platform/screen/TextWindow.h"
#include "host/console/KeyDecoder.h"
#include "platform/bios/LocalKeyboard.h"
#include "platform/screen/EarlyConsole.h"

namespace {

using host::console::KeyDecoder;
using host::console::KeyModifier;
using host::console::TermKey;

// Pending() has to end the loop, not a zero from Take(): 0 is also the first half of an extended
// key.
std::vector<int> Drain(KeyDecoder& decoder) {
  std::vector<int> keys;
  while (decoder.Pending()) keys.push_back(decoder.Take());
  return keys;
}

// Feeds UTF-8 terminal bytes, then tells the decoder nothing more is waiting.
std::vector<int> Decode(std::string_view bytes) {
  KeyDecoder decoder;
  host::console::Utf8Decoder utf8;
  for (char byte : bytes) {
    // Feed gives a value only when a character is complete, so C3 A9 reaches the decoder as one
    // code point.
    if (auto code_point = utf8.Feed(static_cast<uint8_t>(byte))) decoder.Char(*code_point);
  }
  // A trailing ESC is held until this call; without it the lone Esc row would come out empty.
  decoder.NoInput();
  return Drain(decoder);
}

// An extended key is two values, 0 and then its scan code. In "\x1b[17;5~" the 17 selects F6 and
// the 5 adds Ctrl, giving 0, 99; a 2 in that place is Shift and a 3 is Alt. ESC before a letter is
// Alt in either case, but ESC before another ESC or a control is a key of its own, 27.
TEST(KeyDecoderTest, TerminalSequences) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<int> bios;
  };
  const Case cases[] = {
      {"F6", "\x1b[17~", {0, 64}},
      {"F7", "\x1b[18~", {0, 65}},
      {"F9", "\x1b[20~", {0, 67}},
      {"F10", "\x1b[21~", {0, 68}},
      {"Home xterm", "\x1b[H", {0, 71}},
      {"Home vt220", "\x1b[1~", {0, 71}},
      {"Home rxvt", "\x1b[7~", {0, 71}},
      {"Home application mode", "\x1bOH", {0, 71}},
      {"Alt-D", "\x1b" "d", {0, 32}},
      {"Alt-Shift-D", "\x1b" "D", {0, 32}},
      {"Alt-X", "\x1bx", {0, 45}},
      {"Alt-1", "\x1b" "1", {0, 120}},
      {"Alt-0", "\x1b" "0", {0, 129}},
      {"F1 SS3", "\x1bOP", {0, 59}},
      {"F1 Linux console", "\x1b[[A", {0, 59}},
      {"F5 Linux console", "\x1b[[E", {0, 63}},
      {"F12", "\x1b[24~", {0, 134}},
      {"arrows", "\x1b[A\x1b[D\x1b[C\x1b[B", {0, 72, 0, 75, 0, 77, 0, 80}},
      {"arrows application mode", "\x1bOA\x1bOB", {0, 72, 0, 80}},
      {"PgUp PgDn", "\x1b[5~\x1b[6~", {0, 73, 0, 81}},
      {"End Ins Del", "\x1b[4~\x1b[F\x1b[2~\x1b[3~", {0, 79, 0, 79, 0, 82, 0, 83}},
      {"Ctrl-F6", "\x1b[17;5~", {0, 99}},
      {"Shift-F1", "\x1b[1;2P", {0, 84}},
      {"Alt-F10", "\x1b[21;3~", {0, 113}},
      {"Ctrl-Left", "\x1b[1;5D", {0, 115}},
      {"Shift-Tab", "\x1b[Z", {0, 15}},
      {"unknown sequence is swallowed", "\x1b[99~x", {'x'}},
      {"Enter", "\r", {13}},
      {"Enter as LF", "\n", {13}},
      {"Backspace as DEL", "\x7f", {8}},
      {"Backspace as BS", "\b", {8}},
      {"lone Esc", "\x1b", {27}},
      {"Esc then Alt-D", "\x1b\x1b" "d", {27, 0, 32}},
      {"Esc then a control", "\x1b\x01", {27, 1}},
      {"keypad Enter", "\x1bOM", {13}},
      {"letters and Ctrl-C", "aZ\x03", {'a', 'Z', 3}},
      {"e acute as cp437", "\xC3\xA9", {130}},
      {"no cp437 form", "\xE4\xB8\x80", {'?'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.bytes), c.bios);
  }
}

// Whole keys and characters share one queue, so they come out in the order they went in. The last
// ESC leaves no 27 behind: it merges with F6 into 0, 109.
TEST(KeyDecoderTest, LibraryKeysAndTheAltPrefix) {
  KeyDecoder decoder;
  decoder.Key(TermKey::F6);
  decoder.Key(TermKey::Home);
  decoder.Key(TermKey::F9, KeyModifier::Shift);
  decoder.Key(TermKey::Backspace);
  decoder.Key(TermKey::Enter);
  decoder.Char(0x1B);
  decoder.Key(TermKey::F6);  // ESC before a key is Alt
  EXPECT_EQ(Drain(decoder), (std::vector<int>{0, 64, 0, 71, 0, 92, 8, 13, 0, 109}));
}

TEST(KeyDecoderTest, EscWaitsForTheNextCharacterOrSilence) {
  KeyDecoder decoder;
  decoder.Char(0x1B);
  // Not a key yet, because the next character could still turn it into Alt or a sequence.
  EXPECT_FALSE(decoder.Pending());
  decoder.NoInput();
  EXPECT_EQ(Drain(decoder), std::vector<int>{27});
  // The Esc was already delivered, so a second silence must not produce another 27.
  decoder.NoInput();
  EXPECT_FALSE(decoder.Pending());
  EXPECT_EQ(decoder.Take(), 0);
}

TEST(LocalKeyboardTest, HeadlessHasNoKeysAndFakesStandIn) {
  EXPECT_FALSE(platform::bios::LocalKeyPressed());
  EXPECT_EQ(platform::bios::LocalReadKey(), 0);
  testing_support::FakeKeyboard keyboard;
  {
    // The fake stands in only inside this block; the key typed after it goes to a keyboard nobody
    // reads.
    testing_support::ScopedFakeKeyboard scoped(keyboard);
    keyboard.PressExtended(platform::bios::kScanF6);
    EXPECT_TRUE(platform::bios::LocalKeyPressed());
    // One press takes two reads, the 0 first and the scan code second.
    EXPECT_EQ(platform::bios::LocalReadKey(), 0);
    EXPECT_EQ(platform::bios::LocalReadKey(), platform::bios::kScanF6);
  }
  keyboard.Type("x");
  EXPECT_FALSE(platform::bios::LocalKeyPressed());
}

// With a limit of 4 the keys trace as follows: "Jx" and backspace leave "J", F6 and ESC change
// nothing, "o", "e" and "y" fill the line, and "ond" is refused before Enter ends it.
TEST(ConsoleReadLineTest, EchoesEditsAndWaitsIdleForKeys) {
  testing_support::FakeKeyboard keyboard;
  testing_support::ScopedFakeKeyboard scoped_keyboard(keyboard);
  testing_support::FakeClock clock;
  testing_support::ScopedFakeClock scoped_clock(clock);
  // A blank screen and a known window make the row and cursor checks below exact.
  platform::screen::LocalScreen().Fill(' ', 0x07);
  platform::screen::Crt().Window(1, 1, 80, 23);
  keyboard.Type("Jx\b");
  keyboard.PressExtended(platform::bios::kScanF6);  // no editing key: ignored
  // The rest arrives while the line input waits.
  clock.on_wait = [&keyboard] {
    // Typing only into an empty keyboard keeps repeated waits from piling up copies of the text.
    if (keyboard.Empty()) keyboard.Type("o\x1b" "eyond\r");
  };
  EXPECT_EQ(platform::screen::ConsoleReadLine(4), "Joey");
  // At least one idle shows that the input slept through the clock instead of spinning.
  EXPECT_GE(clock.Idles(), 1);
  // The fifth column must stay blank, which shows that refused characters are not echoed either.
  EXPECT_EQ(platform::screen::LocalScreen().RowText(1).substr(0, 5), "Joey ");
  EXPECT_EQ(platform::screen::Crt().WhereY(), 2);
  EXPECT_EQ(platform::screen::Crt().WhereX(), 1);
}

}  // namespace
