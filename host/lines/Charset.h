// The caller's character set on a host line: the door speaks code page 437; a caller
// whose terminal expects UTF-8 gets the door's glyphs as UTF-8 and has its UTF-8 keys
// folded back to single cp437 bytes. The filter sits between the UART's bytes and the
// line's own protocol filter (telnet or pass-through); the local screen never sees it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/lines/ByteFilter.h"

namespace host::lines {

enum class Charset { Cp437, Utf8 };

// "cp437" or "utf8" (also "utf-8"), in any letter case; nullopt for anything else.
std::optional<Charset> ParseCharset(std::string_view text);

// The caller's character set on COM port n: MINVAULT_CHARSET<n>, else MINVAULT_CHARSET,
// else cp437. A value that is neither gives cp437 and a problem text for the sysop.
Charset CharsetForPort(int com_port, std::string& problem);

// The door's output for a UTF-8 terminal. Text bytes 80h-FFh and the PC pictures of
// 01h-1Fh become the UTF-8 forms of their glyphs; the controls a terminal acts on (NUL,
// BEL, BS, HT, LF, FF, CR, ESC) and DEL pass unchanged, and so does every byte of an
// escape sequence, so cursor and colour commands reach the terminal as they were sent.
class Cp437ToUtf8Encoder {
 public:
  void Encode(uint8_t byte, std::string& out);

 private:
  // Text: glyphs; Escape: the byte after ESC; EscapeIntermediate: ESC and 20h-2Fh
  // bytes waiting for the final byte; Csi: parameters of ESC[ up to the final byte.
  enum class State { Text, Escape, EscapeIntermediate, Csi };
  void EncodeText(uint8_t byte, std::string& out);

  State state_ = State::Text;
};

// A UTF-8 caller's keys as cp437 bytes: one byte per character. ASCII passes; a whole
// multi-byte character becomes its cp437 byte, or '?' when the code page has none (or
// only a PC picture in 01h-1Fh or 7Fh, which would be a control key). A sequence that is
// broken off, overlong, a surrogate or beyond U+10FFFF gives one '?', and the byte that
// broke it is read afresh. A character split across reads is held until it is whole.
class Utf8ToCp437Decoder {
 public:
  void Decode(uint8_t byte, std::string& out);
  // True while part of a multi-byte character is held.
  bool Pending() const { return state_ != State::Ground; }

 private:
  // Ground: between characters; Continuation: `remaining_` continuation bytes due,
  // the next of which must lie within [low_, high_] (the rest in 80h-BFh).
  enum class State { Ground, Continuation };
  void Start(uint8_t byte, std::string& out);

  State state_ = State::Ground;
  char32_t code_point_ = 0;
  int remaining_ = 0;
  uint8_t low_ = 0x80;
  uint8_t high_ = 0xBF;
};

// The UTF-8 caller's filter around the line's own protocol filter: encodes before the
// inner filter encodes, decodes what the inner filter decoded.
class CharsetFilter : public ByteFilter {
 public:
  explicit CharsetFilter(std::unique_ptr<ByteFilter> inner);

  void Start(std::string& to_host) override;
  void Decode(const uint8_t* data, size_t size, std::string& to_uart,
              std::string& to_host) override;
  void Encode(uint8_t byte, std::string& to_host) override;
  void Encode(const uint8_t* data, size_t size, std::string& to_host) override;

 private:
  std::unique_ptr<ByteFilter> inner_;
  std::string encoded_;  // a run encoded, before the inner filter; kept for its capacity
  Cp437ToUtf8Encoder encoder_;
  Utf8ToCp437Decoder decoder_;
  std::string decoded_;  // what the inner filter decoded, kept for its capacity
};

// The inner filter as it stands for cp437, wrapped in a CharsetFilter for UTF-8.
std::unique_ptr<ByteFilter> WithCharset(std::unique_ptr<ByteFilter> inner, Charset charset);

}  // namespace host::lines
