// The console protocol: frames survive any split of the stream, garbage breaks the
// stream for good, and each payload decodes only when it is well formed.
#include "host/attach/ConsoleProtocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::attach::Direction;
using host::attach::Frame;
using host::attach::FrameParser;
using host::attach::FrameType;

// Encodes frames, passes them through FrameParser in pieces or with damage, and decodes what comes
// out. The raw strings show the layout: a type byte, a two-byte length with the low byte first,
// then the payload. A parser is made for one direction, appends finished frames to the caller's
// vector and returns false once the stream is broken. SampleScreen and DoorStream supply the
// input, and ExpectDoorStreamFrames checks it on the far side; payload decoding and key splitting
// are also tested without a parser.
host::attach::ScreenFrame SampleScreen() {
  host::attach::ScreenFrame screen;
  // 31 is odd, so 256 cells in a row all differ and a screen shifted by a byte cannot compare
  // equal. Cell 0 is 7, cell 1 is 38, and cell 9 is 286, stored as 30.
  for (std::size_t i = 0; i < screen.cells.size(); ++i) screen.cells[i] = static_cast<uint8_t>(i * 31 + 7);
  // Column 80 and row 25 are the last ones on the screen, so the round trip also tests the upper
  // limits.
  screen.cursor_col = 80;
  screen.cursor_row = 25;
  screen.cursor_visible = false;
  return screen;
}

// A stream of the door's frames: an answer, a screen (split across chunks) and a beep.
std::string DoorStream() {
  // The byte E9 is not valid UTF-8 here and must come back unchanged. The space after it ends the
  // hex escape.
  host::attach::DoorInfo info{3, 4711, 12, 48, "JANE \xE9 CALLER"};
  // The beep has no payload, so the stream ends with a bare header and the parser must finish that
  // frame without waiting for another byte.
  return host::attach::EncodeFrame(FrameType::Accepted, host::attach::EncodeDoorInfo(info)) +
         host::attach::EncodeFrame(FrameType::Screen, host::attach::EncodeScreen(SampleScreen())) +
         host::attach::EncodeFrame(FrameType::Beep, {});
}

void ExpectDoorStreamFrames(const std::vector<Frame>& frames) {
  // A fatal check returns from this function only; it guards the indexing below, while the caller
  // goes on.
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].type, FrameType::Accepted);
  const std::optional<host::attach::DoorInfo> info = host::attach::DecodeDoorInfo(frames[0].payload);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->node, 3);
  EXPECT_EQ(info->pid, 4711);
  EXPECT_EQ(info->minutes_on, 12);
  EXPECT_EQ(info->minutes_left, 48);
  EXPECT_EQ(info->caller_name, "JANE \xE9 CALLER");
  EXPECT_EQ(frames[1].type, FrameType::Screen);
  const std::optional<host::attach::ScreenFrame> screen = host::attach::DecodeScreen(frames[1].payload);
  ASSERT_TRUE(screen.has_value());
  EXPECT_EQ(screen->cells, SampleScreen().cells);
  EXPECT_EQ(screen->cursor_col, 80);
  EXPECT_EQ(screen->cursor_row, 25);
  EXPECT_FALSE(screen->cursor_visible);
  EXPECT_EQ(frames[2].type, FrameType::Beep);
  EXPECT_TRUE(frames[2].payload.empty());
}

TEST(AttachProtocol, FramesSurviveEverySplitOfTheStream) {
  const std::string stream = DoorStream();
  // Cuts go one by one from 0 to 16, through the first header, then in steps of 97 (113, 210 and
  // so on) to keep the test short. Cut 0 makes the first piece empty, which must not count as an
  // error.
  for (std::size_t cut = 0; cut <= stream.size(); cut += (cut < 16 || stream.size() - cut < 16) ? 1 : 97) {
    FrameParser parser(Direction::ToConsole);
    std::vector<Frame> frames;
    ASSERT_TRUE(parser.Feed(std::string_view(stream).substr(0, cut), frames));
    ASSERT_TRUE(parser.Feed(std::string_view(stream).substr(cut), frames));
    ExpectDoorStreamFrames(frames);
    // No bytes may be left over as the start of a further frame.
    EXPECT_FALSE(parser.MidFrame());
  }
  FrameParser bytewise(Direction::ToConsole);
  std::vector<Frame> frames;
  // One byte at a time, each header and payload is interrupted at every place.
  for (char byte : stream) ASSERT_TRUE(bytewise.Feed(std::string_view(&byte, 1), frames));
  ExpectDoorStreamFrames(frames);
}

TEST(AttachProtocol, GarbageBreaksTheStreamForGood) {
  const std::string keys = host::attach::EncodeFrame(FrameType::Keys, "ab");
  // The length is judged from the header alone: 03 01 01 announces 0x0101 = 257 key bytes and
  // fails although no payload follows. Likewise A4 0F is 4004, one more than the 4003 bytes of a
  // screen. Strings with zero bytes need their explicit length.
  struct Case {
    const char* what;
    Direction direction;
    std::string bytes;
  } const cases[] = {
      {"an unknown type", Direction::ToDoor, std::string("\x7F\x00\x00", 3)},
      {"a door's frame sent to the door", Direction::ToDoor,
       host::attach::EncodeFrame(FrameType::Screen, std::string(4003, 'x'))},
      {"a console's frame sent to the console", Direction::ToConsole, keys},
      {"keys longer than a frame of keys may be", Direction::ToDoor, std::string("\x03\x01\x01", 3)},
      {"a request with a long payload", Direction::ToDoor, std::string("\x02\x02\x00vv", 5)},
      {"a detach with a payload", Direction::ToDoor, std::string("\x05\x01\x00x", 4)},
      {"an oversized screen", Direction::ToConsole, std::string("\x84\xA4\x0F", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A broken parser stays broken, so each case needs a new one.
    FrameParser parser(c.direction);
    std::vector<Frame> frames;
    EXPECT_FALSE(parser.Feed(c.bytes, frames));
    EXPECT_TRUE(parser.Broken());
    EXPECT_TRUE(frames.empty());
    // Nothing after garbage is read, not even a well-formed frame.
    EXPECT_FALSE(parser.Feed(c.direction == Direction::ToDoor ? keys : DoorStream(), frames));
    EXPECT_TRUE(frames.empty());
  }
}

TEST(AttachProtocol, FramesBeforeGarbageAreKept) {
  FrameParser parser(Direction::ToDoor);
  std::vector<Frame> frames;
  // Feed returns false here but still delivers the frame before the bad byte, so a caller has to
  // handle the frames even when it fails.
  const std::string stream = host::attach::EncodeFrame(FrameType::Keys, std::string("\0\x41x", 3)) + "\xEE";
  EXPECT_FALSE(parser.Feed(stream, frames));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].payload, std::string("\0\x41x", 3));
}

TEST(AttachProtocol, KeysSplitIntoWholeKeys) {
  using Keys = std::vector<std::string>;
  // A 0 and the byte after it form one key, so four bytes give three keys. The literal is split
  // because b would otherwise count as a hex digit of the escape.
  EXPECT_EQ(host::attach::SplitKeys(std::string("a\0\x40" "b", 4)), (Keys{"a", std::string("\0\x40", 2), "b"}));
  // The second 0 is the scan code of the first, not the start of another key.
  EXPECT_EQ(host::attach::SplitKeys(std::string("\0\0", 2)), (Keys{std::string("\0\0", 2)}));
  EXPECT_EQ(host::attach::SplitKeys(std::string("x\0", 2)), (Keys{"x"})) << "a 0 without its scan code";
  EXPECT_TRUE(host::attach::SplitKeys("").empty());
}

TEST(AttachProtocol, PayloadsDecodeOnlyWhenWellFormed) {
  std::string screen = host::attach::EncodeScreen(SampleScreen());
  EXPECT_TRUE(host::attach::DecodeScreen(screen).has_value());
  // One byte short, 4002 instead of 4003: the length must match exactly.
  EXPECT_FALSE(host::attach::DecodeScreen(screen.substr(1)).has_value());
  // The cells fill offsets 0 to 3999; column, row and visibility follow.
  for (std::size_t at : {std::size_t{4000}, std::size_t{4001}, std::size_t{4002}}) {
    SCOPED_TRACE(at);
    std::string bad = screen;
    bad[at] = at == 4000 ? 81 : at == 4001 ? 0 : 2;  // column 81, row 0, visibility 2
    EXPECT_FALSE(host::attach::DecodeScreen(bad).has_value());
  }

  EXPECT_FALSE(host::attach::DecodeDoorInfo("short").has_value());
  EXPECT_FALSE(host::attach::DecodeDoorInfo(std::string(10 + 256, 'n')).has_value());

  const std::optional<host::attach::ShellRequest> shell =
      host::attach::DecodeShellRequest(host::attach::EncodeShellRequest({"/bin/sh", "/srv/bbs/door"}));
  ASSERT_TRUE(shell.has_value());
  EXPECT_EQ(shell->interpreter, "/bin/sh");
  EXPECT_EQ(shell->directory, "/srv/bbs/door");
  // In turn: no separator, an empty interpreter, a relative directory, and a second zero byte
  // inside the directory.
  for (const std::string& bad : {std::string("/bin/sh"), std::string("\0/dir", 5), std::string("/bin/sh\0rel", 11),
                                 std::string("/bin/sh\0/a\0b", 12)}) {
    EXPECT_FALSE(host::attach::DecodeShellRequest(bad).has_value()) << bad;
  }
}

}  // namespace
