// The sysop console protocol between a door and mvconsole over the door's Unix-domain
// socket: frames of a type byte, a 16-bit little-endian length and a payload, their
// encoders and decoders, and a frame parser fed any split of the byte stream.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen/ScreenBuffer.h"

namespace host::attach {

constexpr uint8_t kProtocolVersion = 1;

enum class FrameType : uint8_t {
  // From the console to the door.
  InfoRequest = 0x01,  // version byte; answered by Info, then the door closes
  AttachRequest = 0x02,  // version byte; answered by Accepted or Refused
  Keys = 0x03,         // BIOS key bytes: an ASCII code, or 0 and a scan code
  ShellDone = 0x04,    // the interpreter the door asked for has ended
  Detach = 0x05,       // the console leaves; the door goes on
  // From the door to the console.
  Info = 0x81,         // DoorInfo
  Accepted = 0x82,     // DoorInfo; screen frames follow
  Refused = 0x83,      // message text for the sysop
  Screen = 0x84,       // ScreenFrame
  Shell = 0x85,        // ShellRequest
  Beep = 0x86,         // empty
};

// Which end a parser reads for: the door reads the console's frames and the reverse.
enum class Direction { ToDoor, ToConsole };

constexpr std::size_t kFrameHeaderBytes = 3;
constexpr std::size_t kMaxPayloadBytes = 8192;

struct Frame {
  FrameType type = FrameType::Keys;
  std::string payload;
};

// What a listing shows of a running door.
struct DoorInfo {
  int16_t node = 0;
  int32_t pid = 0;
  int16_t minutes_on = 0;
  int16_t minutes_left = 0;
  std::string caller_name;  // code page 437, at most 255 characters
};

// The local screen as the door's presenter would draw it.
struct ScreenFrame {
  std::array<uint8_t, platform::screen::kScreenBytes> cells{};
  uint8_t cursor_col = 1;  // 1-80
  uint8_t cursor_row = 1;  // 1-25
  bool cursor_visible = true;
};
constexpr std::size_t kScreenFrameBytes = platform::screen::kScreenBytes + 3;

struct ShellRequest {
  std::string interpreter;  // the command interpreter (a path, or a name looked up in PATH)
  std::string directory;    // the door's working directory (absolute)
};

std::string EncodeFrame(FrameType type, std::string_view payload);
std::string EncodeDoorInfo(const DoorInfo& info);
std::optional<DoorInfo> DecodeDoorInfo(std::string_view payload);
std::string EncodeScreen(const ScreenFrame& screen);
std::optional<ScreenFrame> DecodeScreen(std::string_view payload);
std::string EncodeShellRequest(const ShellRequest& request);
std::optional<ShellRequest> DecodeShellRequest(std::string_view payload);

// Splits a Keys payload into whole keys (one byte, or 0 and its scan code); a 0 left
// without its scan code at the end is dropped.
std::vector<std::string> SplitKeys(std::string_view payload);

// Reassembles frames from any split of the stream. A type the reading end does not
// take, or a length beyond what the type may carry, breaks the stream for good: the
// connection is then dropped, since nothing after it can be trusted to be in step.
class FrameParser {
 public:
  explicit FrameParser(Direction direction) : direction_(direction) {}

  // Takes bytes; complete frames are appended to frames. False once broken.
  bool Feed(std::string_view bytes, std::vector<Frame>& frames);
  bool Broken() const { return state_ == State::Broken; }
  // True while a frame is partly read.
  bool MidFrame() const { return state_ != State::Type && state_ != State::Broken; }

 private:
  // Type: waiting for a frame's type byte. LengthLow, LengthHigh: its length.
  // Payload: collecting the payload. Broken: garbage came; nothing more is read.
  enum class State { Type, LengthLow, LengthHigh, Payload, Broken };

  bool TypeAllowed(uint8_t type) const;
  std::size_t MaxPayload(FrameType type) const;
  void FinishFrame(std::vector<Frame>& frames);

  Direction direction_;
  State state_ = State::Type;
  Frame current_;
  std::size_t length_ = 0;
};

}  // namespace host::attach
