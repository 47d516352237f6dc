// Frames of the sysop console protocol: encoding, decoding and the stream parser.
#include "host/attach/ConsoleProtocol.h"

#include <algorithm>
#include <cstring>

namespace host::attach {

namespace {

// Node (2 bytes), pid (4), minutes on (2) and minutes left (2); the caller's name follows at
// offset 10.
constexpr std::size_t kDoorInfoFixedBytes = 10;
constexpr std::size_t kMaxNameBytes = 255;

// Low byte first, whatever the machine's own order: 0x012C goes out as 2C 01. FrameParser reads
// the frame length in the same order.
void PutU16(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

void PutU32(std::string& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The casts to uint8_t matter where char is signed: a byte of 0xFF would otherwise widen to -1 and
// set the high bits as well. The caller must have checked that at + 1 is inside the text.
uint16_t GetU16(std::string_view in, std::size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(in[at]) | (static_cast<uint8_t>(in[at + 1]) << 8));
}

uint32_t GetU32(std::string_view in, std::size_t at) {
  uint32_t value = 0;
  // Each byte is widened to 32 unsigned bits before the shift, so a top byte of 0x80 or more does
  // not reach an int's sign bit.
  for (std::size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(in[at + i])) << (8 * i);
  return value;
}

}  // namespace

// An oversized payload is cut, not refused, so the length field agrees with the bytes that follow.
// The parser's tighter limits per type are not applied here; a sender must itself keep Keys, for
// example, to 256 bytes.
std::string EncodeFrame(FrameType type, std::string_view payload) {
  if (payload.size() > kMaxPayloadBytes) payload = payload.substr(0, kMaxPayloadBytes);
  std::string out;
  out.reserve(kFrameHeaderBytes + payload.size());
  out.push_back(static_cast<char>(type));
  PutU16(out, static_cast<uint16_t>(payload.size()));
  out.append(payload);
  return out;
}

std::string EncodeDoorInfo(const DoorInfo& info) {
  std::string out;
  // Negative values travel as two's complement: node -5 becomes 0xFFFB, and the cast to int16_t in
  // DecodeDoorInfo makes it -5 again.
  PutU16(out, static_cast<uint16_t>(info.node));
  PutU32(out, static_cast<uint32_t>(info.pid));
  PutU16(out, static_cast<uint16_t>(info.minutes_on));
  PutU16(out, static_cast<uint16_t>(info.minutes_left));
  // The name has neither length nor terminator; it runs to the end of the payload, so it must stay
  // last.
  out.append(info.caller_name.substr(0, kMaxNameBytes));
  return out;
}

std::optional<DoorInfo> DecodeDoorInfo(std::string_view payload) {
  // Accepts 10 to 265 bytes, so the fixed reads below stay inside the payload; exactly 10 means an
  // empty name.
  if (payload.size() < kDoorInfoFixedBytes || payload.size() > kDoorInfoFixedBytes + kMaxNameBytes) {
    return std::nullopt;
  }
  DoorInfo info;
  info.node = static_cast<int16_t>(GetU16(payload, 0));
  info.pid = static_cast<int32_t>(GetU32(payload, 2));
  info.minutes_on = static_cast<int16_t>(GetU16(payload, 6));
  info.minutes_left = static_cast<int16_t>(GetU16(payload, 8));
  info.caller_name = std::string(payload.substr(kDoorInfoFixedBytes));
  return info;
}

std::string EncodeScreen(const ScreenFrame& screen) {
  std::string out(reinterpret_cast<const char*>(screen.cells.data()), screen.cells.size());
  out.push_back(static_cast<char>(screen.cursor_col));
  out.push_back(static_cast<char>(screen.cursor_row));
  out.push_back(screen.cursor_visible ? 1 : 0);
  return out;
}

std::optional<ScreenFrame> DecodeScreen(std::string_view payload) {
  if (payload.size() != kScreenFrameBytes) return std::nullopt;
  ScreenFrame screen;
  std::memcpy(screen.cells.data(), payload.data(), platform::screen::kScreenBytes);
  const auto col = static_cast<uint8_t>(payload[platform::screen::kScreenBytes]);
  const auto row = static_cast<uint8_t>(payload[platform::screen::kScreenBytes + 1]);
  const auto visible = static_cast<uint8_t>(payload[platform::screen::kScreenBytes + 2]);
  if (col < 1 || col > platform::screen::kScreenCols || row < 1 || row > platform::screen::kScreenRows ||
      visible > 1) {
    return std::nullopt;
  }
  screen.cursor_col = col;
  screen.cursor_row = row;
  screen.cursor_visible = visible == 1;
  return screen;
}

std::string EncodeShellRequest(const ShellRequest& request) {
  // Adding the character '\0' appends one NUL; a "\0" literal would append nothing and the
  // separator would be lost.
  return request.interpreter + '\0' + request.directory;
}

std::optional<ShellRequest> DecodeShellRequest(std::string_view payload) {
  const std::size_t separator = payload.find('\0');
  if (separator == std::string_view::npos) return std::nullopt;
  ShellRequest request{std::string(payload.substr(0, separator)), std::string(payload.substr(separator + 1))};
  // The split is at the first NUL, so only the directory can hold another; it would cut the path
  // short once used as a C string.
  if (request.directory.find('\0') != std::string::npos) return std::nullopt;
  if (request.interpreter.empty()) return std::nullopt;
  if (request.directory.empty() || request.directory[0] != '/') return std::nullopt;
  return request;
}

// A NUL starts a two-byte key and any other byte is a key by itself: 'A', 00, 48, 'B' gives three
// keys. A NUL at the very end has no second byte and is dropped.
std::vector<std::string> SplitKeys(std::string_view payload) {
  std::vector<std::string> keys;
  for (std::size_t at = 0; at < payload.size(); ++at) {
    if (payload[at] != '\0') {
      keys.emplace_back(1, payload[at]);
    } else if (at + 1 < payload.size()) {
      keys.emplace_back(payload.substr(at, 2));
      ++at;
    }
  }
  return keys;
}

// A known type coming from the wrong side is refused like an unknown byte: a door's parser does
// not accept Screen.
bool FrameParser::TypeAllowed(uint8_t type) const {
  switch (static_cast<FrameType>(type)) {
    case FrameType::InfoRequest:
    case FrameType::AttachRequest:
    case FrameType::Keys:
    case FrameType::ShellDone:
    case FrameType::Detach:
      return direction_ == Direction::ToDoor;
    case FrameType::Info:
    case FrameType::Accepted:
    case FrameType::Refused:
    case FrameType::Screen:
    case FrameType::Shell:
    case FrameType::Beep:
      return direction_ == Direction::ToConsole;
  }
  return false;
}

// Feed checks the announced length against this before it reserves memory, so a peer cannot make
// it hold more than the type needs.
std::size_t FrameParser::MaxPayload(FrameType type) const {
  switch (type) {
    case FrameType::InfoRequest:
    case FrameType::AttachRequest:
      return 1;
    case FrameType::ShellDone:
    case FrameType::Detach:
    case FrameType::Beep:
      return 0;
    case FrameType::Keys:
      return 256;
    case FrameType::Info:
    case FrameType::Accepted:
      return kDoorInfoFixedBytes + kMaxNameBytes;
    case FrameType::Screen:
      return kScreenFrameBytes;
    case FrameType::Refused:
    case FrameType::Shell:
      return kMaxPayloadBytes;
  }
  return 0;
}

// Appends to the caller's list without clearing it, then starts a fresh frame, since current_ has
// been moved from.
void FrameParser::FinishFrame(std::vector<Frame>& frames) {
  frames.push_back(std::move(current_));
  current_ = Frame{};
  state_ = State::Type;
}

// The state lives in members, so a frame may be split anywhere between calls. On a false return,
// frames completed earlier in the same chunk are still in the list; the parser stays Broken and
// refuses all later bytes.
bool FrameParser::Feed(std::string_view bytes, std::vector<Frame>& frames) {
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const auto byte = static_cast<uint8_t>(bytes[at]);
    switch (state_) {
      case State::Type:
        if (!TypeAllowed(byte)) {
          state_ = State::Broken;
          return false;
        }
        current_.type = static_cast<FrameType>(byte);
        current_.payload.clear();
        state_ = State::LengthLow;
        break;
      case State::LengthLow:
        // Plain assignment drops the previous frame's length; the high byte is then or-ed in, so
        // 2C 01 gives 300.
        length_ = byte;
        state_ = State::LengthHigh;
        break;
      case State::LengthHigh:
        length_ |= static_cast<std::size_t>(byte) << 8;
        if (length_ > MaxPayload(current_.type)) {
          state_ = State::Broken;
          return false;
        }
        // An empty frame must end here: the Payload state runs only when another byte arrives, and
        // that byte is the next frame's type.
        if (length_ == 0) {
          FinishFrame(frames);
        } else {
          current_.payload.reserve(length_);
          state_ = State::Payload;
        }
        break;
      case State::Payload: {
        // Copies as much of the payload as this chunk holds in one go.
        const std::size_t wanted = length_ - current_.payload.size();
        const std::size_t take = std::min(wanted, bytes.size() - at);
        current_.payload.append(bytes.substr(at, take));
        // The loop's own ++at adds the last step: with at 3 and 5 bytes taken, at becomes 7 and
        // then 8. take is at least 1, as both the frame and the chunk have bytes left.
        at += take - 1;
        if (current_.payload.size() == length_) FinishFrame(frames);
        break;
      }
      case State::Broken:
        return false;
    }
  }
  // Matters for an empty chunk, where the loop does not run but a broken stream must still be
  // reported.
  return state_ != State::Broken;
}

}  // namespace host::attach
