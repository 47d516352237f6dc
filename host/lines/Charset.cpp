// The cp437 <-> UTF-8 translation of a caller's line and its per-port setting.
#include "host/lines/Charset.h"

#include <cstdlib>

#include "platform/dos/Setting.h"
#include "platform/text/Cp437.h"

namespace host::lines {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kDel = 0x7F;

// The controls a terminal acts on rather than shows: these never become glyphs.
bool IsTerminalControl(uint8_t byte) {
  switch (byte) {
    case 0x00:  // NUL, telnet's padding after CR
    case 0x07:  // BEL
    case 0x08:  // BS
    case 0x09:  // HT
    case 0x0A:  // LF
    case 0x0C:  // FF
    case 0x0D:  // CR
    case kEsc:
    case kDel:
      return true;
    default:
      return false;
  }
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<Charset> ParseCharset(std::string_view text) {
  if (EqualsIgnoringCase(text, "cp437")) return Charset::Cp437;
  if (EqualsIgnoringCase(text, "utf8") || EqualsIgnoringCase(text, "utf-8")) return Charset::Utf8;
  return std::nullopt;
}

Charset CharsetForPort(int com_port, std::string& problem) {
  problem.clear();
  std::string name = "MINVAULT_CHARSET" + std::to_string(com_port);
  std::optional<std::string> value = platform::dos::Setting(name);
  if (!value) {
    name = "MINVAULT_CHARSET";
    value = platform::dos::Setting(name);
  }
  if (!value) return Charset::Cp437;
  const std::optional<Charset> charset = ParseCharset(*value);
  if (charset) return *charset;
  problem = name + " is neither cp437 nor utf8; the caller gets cp437";
  return Charset::Cp437;
}

void Cp437ToUtf8Encoder::Encode(uint8_t byte, std::string& out) {
  const auto raw = [&] { out.push_back(static_cast<char>(byte)); };
  if (state_ != State::Text) {
    if (byte == kEsc) {
      state_ = State::Escape;  // a new sequence cuts the old one short
      raw();
      return;
    }
    if (byte < 0x20 || byte == kDel) {
      raw();  // terminals act on controls inside a sequence and go on with it
      return;
    }
    if (byte >= 0x80) {
      state_ = State::Text;  // no sequence holds such a byte: it broke this one
      EncodeText(byte, out);
      return;
    }
  }
  switch (state_) {
    case State::Text:
      EncodeText(byte, out);
      break;
    case State::Escape:
      if (byte == '[') {
        state_ = State::Csi;
      } else if (byte <= 0x2F) {
        state_ = State::EscapeIntermediate;
      } else {
        state_ = State::Text;
      }
      raw();
      break;
    case State::EscapeIntermediate:
      if (byte > 0x2F) state_ = State::Text;
      raw();
      break;
    case State::Csi:
      if (byte >= 0x40) state_ = State::Text;
      raw();
      break;
  }
}

void Cp437ToUtf8Encoder::EncodeText(uint8_t byte, std::string& out) {
  if (byte == kEsc) state_ = State::Escape;
  if (byte < 0x80 && (byte >= 0x20 || IsTerminalControl(byte))) {
    out.push_back(static_cast<char>(byte));
    return;
  }
  platform::text::AppendUtf8(out, platform::text::Cp437ToUnicode(byte));
}

void Utf8ToCp437Decoder::Decode(uint8_t byte, std::string& out) {
  switch (state_) {
    case State::Ground:
      Start(byte, out);
      break;
    case State::Continuation:
      if (byte < low_ || byte > high_) {
        out.push_back('?');  // the character was broken off; this byte starts afresh
        state_ = State::Ground;
        Start(byte, out);
        break;
      }
      code_point_ = (code_point_ << 6) | (byte & 0x3F);
      low_ = 0x80;
      high_ = 0xBF;
      if (--remaining_ > 0) break;
      state_ = State::Ground;
      {
        const uint8_t folded = platform::text::UnicodeToCp437(code_point_);
        // A picture of a control byte would reach the door as that control (U+266A as
        // CR, U+2190 as ESC): such characters are not folded.
        const bool control = folded < 0x20 || folded == kDel;
        out.push_back(control ? '?' : static_cast<char>(folded));
      }
      break;
  }
}

void Utf8ToCp437Decoder::Start(uint8_t byte, std::string& out) {
  low_ = 0x80;
  high_ = 0xBF;
  if (byte < 0x80) {
    out.push_back(static_cast<char>(byte));
    return;
  }
  if (byte >= 0xC2 && byte <= 0xDF) {
    remaining_ = 1;
    code_point_ = byte & 0x1F;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    remaining_ = 2;
    code_point_ = byte & 0x0F;
    if (byte == 0xE0) low_ = 0xA0;   // below would be overlong
    if (byte == 0xED) high_ = 0x9F;  // above would be a surrogate
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    remaining_ = 3;
    code_point_ = byte & 0x07;
    if (byte == 0xF0) low_ = 0x90;   // below would be overlong
    if (byte == 0xF4) high_ = 0x8F;  // above would pass U+10FFFF
  } else {
    out.push_back('?');  // a stray continuation byte, or a lead byte UTF-8 never uses
    return;
  }
  state_ = State::Continuation;
}

CharsetFilter::CharsetFilter(std::unique_ptr<ByteFilter> inner) : inner_(std::move(inner)) {}

void CharsetFilter::Start(std::string& to_host) { inner_->Start(to_host); }

void CharsetFilter::Decode(const uint8_t* data, size_t size, std::string& to_uart,
                           std::string& to_host) {
  decoded_.clear();
  inner_->Decode(data, size, decoded_, to_host);
  for (const char c : decoded_) decoder_.Decode(static_cast<uint8_t>(c), to_uart);
}

void CharsetFilter::Encode(uint8_t byte, std::string& to_host) {
  std::string encoded;
  encoder_.Encode(byte, encoded);
  for (const char c : encoded) inner_->Encode(static_cast<uint8_t>(c), to_host);
}

void CharsetFilter::Encode(const uint8_t* data, size_t size, std::string& to_host) {
  encoded_.clear();
  for (size_t i = 0; i < size; ++i) encoder_.Encode(data[i], encoded_);
  inner_->Encode(reinterpret_cast<const uint8_t*>(encoded_.data()), encoded_.size(), to_host);
}

std::unique_ptr<ByteFilter> WithCharset(std::unique_ptr<ByteFilter> inner, Charset charset) {
  if (charset == Charset::Cp437) return inner;
  return std::make_unique<CharsetFilter>(std::move(inner));
}

}  // namespace host::lines
