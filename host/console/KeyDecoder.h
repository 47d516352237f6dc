// Turns what a terminal sends for its keys into BIOS key codes: an ASCII code, or 0 and
// a scan code for an extended key. Pure: fed characters and library-decoded keys, it
// knows nothing of the terminal library or of descriptors.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace host::console {

// Keys a terminal library may have decoded already (its keypad mode).
enum class TermKey {
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Up, Down, Left, Right, Home, End, PageUp, PageDown, Insert, Delete,
  Backspace, Enter, BackTab,
};

enum class KeyModifier { None, Shift, Ctrl, Alt };

class KeyDecoder {
 public:
  // One character as the terminal sent it (a code point; controls and ESC included).
  void Char(char32_t code_point);
  // A key the terminal library recognised.
  void Key(TermKey key, KeyModifier modifier = KeyModifier::None);
  // Nothing more is waiting: an ESC still pending was the Esc key itself.
  void NoInput();

  bool Pending() const { return !bios_keys_.empty(); }
  // The next BIOS byte; 0 when none is pending.
  uint8_t Take();

 private:
  // Ground: plain keys. Escape: after ESC (an Alt prefix or the start of a sequence).
  // Csi: after ESC[ collecting parameters. CsiLinux: after ESC[[ (Linux console F1-F5).
  // Ss3: after ESC O, collecting an optional modifier digit.
  enum class State { Ground, Escape, Csi, CsiLinux, Ss3 };

  void GroundChar(char32_t code_point);
  void EscapeChar(char32_t code_point);
  void CsiChar(char32_t code_point);
  void CsiLinuxChar(char32_t code_point);
  void Ss3Char(char32_t code_point);
  void CsiFinal(char32_t final_char);
  void Extended(uint8_t scan_code);
  void Ascii(uint8_t code);

  State state_ = State::Ground;
  std::string params_;
  std::deque<uint8_t> bios_keys_;
};

// UTF-8 bytes to code points; a malformed sequence gives U+FFFD.
class Utf8Decoder {
 public:
  std::optional<char32_t> Feed(uint8_t byte);

 private:
  char32_t code_point_ = 0;
  int remaining_ = 0;
};

}  // namespace host::console
