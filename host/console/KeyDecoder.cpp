// The terminal key decoder: xterm, VT220, rxvt and Linux console key sequences and the
// ESC prefix of Alt, mapped to the scan codes the PC keyboard BIOS reported.
#include "host/console/KeyDecoder.h"

#include <array>
#include <cstdlib>

#include "platform/text/Cp437.h"

namespace host::console {

namespace {

// Turns a stream of terminal characters into the byte queue a PC keyboard BIOS would give: one
// byte for a plain key, 0 and a scan code for an extended one. Char feeds a state machine that
// gathers escape sequences across calls, and finished sequences go through Key, which applies the
// modifier and queues the bytes for Take. Since a lone ESC looks like the start of a sequence, it
// is held until the next character or until NoInput releases it. Utf8Decoder separately assembles
// bytes into code points.
constexpr char32_t kEsc = 0x1B;
constexpr char32_t kDel = 0x7F;
// Longer parameter strings lose their tail, but the sequence is still consumed up to its final
// character, so none of it leaks out as typed keys.
constexpr std::size_t kMaxParams = 16;

// The rows of the table below must stay in TermKey's order, because ScanOf uses the enum value as
// the index.
struct ScanCodes {
  uint8_t plain, shift, ctrl, alt;
};

// Indexed by TermKey up to Delete.
constexpr std::array<ScanCodes, 22> kScan = {{
    {59, 84, 94, 104},   {60, 85, 95, 105},   {61, 86, 96, 106},   {62, 87, 97, 107},
    {63, 88, 98, 108},   {64, 89, 99, 109},   {65, 90, 100, 110},  {66, 91, 101, 111},
    {67, 92, 102, 112},  {68, 93, 103, 113},  {133, 135, 137, 139}, {134, 136, 138, 140},
    {72, 72, 141, 152},  {80, 80, 145, 160},  {75, 75, 115, 155},  {77, 77, 116, 157},
    {71, 71, 119, 151},  {79, 79, 117, 159},  {73, 73, 132, 153},  {81, 81, 118, 161},
    {82, 82, 146, 162},  {83, 83, 147, 163},
}};

// Alt with a letter gives the letter key's scan code.
constexpr std::array<uint8_t, 26> kLetterScan = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

constexpr uint8_t kScanAltBackspace = 14;
constexpr uint8_t kScanBackTab = 15;
constexpr uint8_t kScanAltEnter = 28;
constexpr uint8_t kScanAlt1 = 120;  // Alt-1 .. Alt-9, Alt-0 are 120-129

bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool IsLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// xterm's modifier parameter: 1 + (1 shift, 2 alt, 4 ctrl).
KeyModifier ModifierFromParam(int param) {
  // A missing parameter arrives as 0 and counts as unmodified. Combined modifiers are reduced to
  // one, Ctrl before Alt before Shift: 6 gives bits 5, Ctrl with Shift, and returns Ctrl.
  if (param < 2) return KeyModifier::None;
  const int bits = param - 1;
  if (bits & 4) return KeyModifier::Ctrl;
  if (bits & 2) return KeyModifier::Alt;
  if (bits & 1) return KeyModifier::Shift;
  return KeyModifier::None;
}

// The index is unchecked, so the key must have a row; Key deals with Backspace, Enter and BackTab
// before calling here.
uint8_t ScanOf(TermKey key, KeyModifier modifier) {
  const ScanCodes& codes = kScan[static_cast<std::size_t>(key)];
  switch (modifier) {
    case KeyModifier::Shift: return codes.shift;
    case KeyModifier::Ctrl: return codes.ctrl;
    case KeyModifier::Alt: return codes.alt;
    case KeyModifier::None: break;
  }
  return codes.plain;
}

// The numbers of a CSI parameter string ("17;5" gives 17 and 5); missing ones are 0.
std::array<int, 2> ParamNumbers(const std::string& params) {
  std::array<int, 2> numbers = {0, 0};
  std::size_t index = 0;
  for (char c : params) {
    if (c == ';') {
      if (++index >= numbers.size()) break;
    } else if (c >= '0' && c <= '9') {
      numbers[index] = numbers[index] * 10 + (c - '0');
      // Clamped after each digit, so a long run of digits can't overflow the int.
      if (numbers[index] > 9999) numbers[index] = 9999;
    }
  }
  return numbers;
}

// VT220 "ESC [ n ~" key numbers.
std::optional<TermKey> TildeKey(int number) {
  switch (number) {
    case 1: case 7: return TermKey::Home;
    case 2: return TermKey::Insert;
    case 3: return TermKey::Delete;
    case 4: case 8: return TermKey::End;
    case 5: return TermKey::PageUp;
    case 6: return TermKey::PageDown;
    case 11: return TermKey::F1;
    case 12: return TermKey::F2;
    case 13: return TermKey::F3;
    case 14: return TermKey::F4;
    case 15: return TermKey::F5;
    case 17: return TermKey::F6;
    case 18: return TermKey::F7;
    case 19: return TermKey::F8;
    case 20: return TermKey::F9;
    case 21: return TermKey::F10;
    case 23: return TermKey::F11;
    case 24: return TermKey::F12;
    default: return std::nullopt;
  }
}

// Final letters shared by CSI and SS3 forms.
std::optional<TermKey> LetterKey(char32_t final_char) {
  switch (final_char) {
    case 'A': return TermKey::Up;
    case 'B': return TermKey::Down;
    case 'C': return TermKey::Right;
    case 'D': return TermKey::Left;
    case 'H': return TermKey::Home;
    case 'F': return TermKey::End;
    case 'P': return TermKey::F1;
    case 'Q': return TermKey::F2;
    case 'R': return TermKey::F3;
    case 'S': return TermKey::F4;
    default: return std::nullopt;
  }
}

}  // namespace

// A 0 is both the answer for an empty queue and the first byte of an extended key, so the value
// alone doesn't tell them apart.
uint8_t KeyDecoder::Take() {
  if (bios_keys_.empty()) return 0;
  const uint8_t key = bios_keys_.front();
  bios_keys_.pop_front();
  return key;
}

void KeyDecoder::Extended(uint8_t scan_code) {
  bios_keys_.push_back(0);
  bios_keys_.push_back(scan_code);
}

void KeyDecoder::Ascii(uint8_t code) { bios_keys_.push_back(code); }

void KeyDecoder::Char(char32_t code_point) {
  switch (state_) {
    case State::Ground: GroundChar(code_point); return;
    case State::Escape: EscapeChar(code_point); return;
    case State::Csi: CsiChar(code_point); return;
    case State::CsiLinux: CsiLinuxChar(code_point); return;
    case State::Ss3: Ss3Char(code_point); return;
  }
}

void KeyDecoder::GroundChar(char32_t code_point) {
  if (code_point == kEsc) {
    state_ = State::Escape;
  } else if (code_point == kDel) {
    Ascii(8);  // the Backspace key of most terminals sends DEL
  } else if (code_point == '\n') {
    Ascii(13);
  } else if (code_point < 0x80) {
    Ascii(static_cast<uint8_t>(code_point));
  } else {
    Ascii(platform::text::UnicodeToCp437(code_point));
  }
}

void KeyDecoder::EscapeChar(char32_t code_point) {
  // Reset first, so each branch that starts no sequence leaves the decoder ready for a fresh key.
  state_ = State::Ground;
  if (code_point == '[') {
    params_.clear();
    state_ = State::Csi;
  } else if (code_point == 'O') {
    params_.clear();
    state_ = State::Ss3;
  } else if (code_point == kEsc) {
    // ESC ESC [ A thus queues 27 and then 0, 72 for Up.
    Ascii(27);  // the first ESC was the key itself; the second may begin a sequence
    state_ = State::Escape;
  } else if (IsLetter(code_point)) {
    // Setting bit 0x20 folds upper case to lower, so Alt-A and Alt-a both give scan code 30.
    const char32_t lower = code_point | 0x20;
    Extended(kLetterScan[lower - 'a']);
  } else if (IsDigit(code_point)) {
    // Zero comes after nine on the keyboard row: '1' gives 120, '9' gives 128 and '0' gives 129.
    Extended(static_cast<uint8_t>(kScanAlt1 + (code_point == '0' ? 9 : code_point - '1')));
  } else if (code_point == kDel || code_point == 8) {
    Extended(kScanAltBackspace);
  } else if (code_point == '\r' || code_point == '\n') {
    Extended(kScanAltEnter);
  } else {
    // No Alt combination is known for this character, so ESC counts as a key of its own, followed
    // by the character.
    Ascii(27);
    GroundChar(code_point);
  }
}

void KeyDecoder::CsiChar(char32_t code_point) {
  // Only a second bracket directly after the first selects the Linux console form, as in ESC [ [ A
  // for F1.
  if (code_point == '[' && params_.empty()) {
    state_ = State::CsiLinux;
    return;
  }
  if (code_point >= 0x20 && code_point <= 0x3F) {
    if (params_.size() < kMaxParams) params_.push_back(static_cast<char>(code_point));
    return;
  }
  state_ = State::Ground;
  if (code_point >= 0x40 && code_point <= 0x7E) CsiFinal(code_point);
  // Anything else breaks the sequence off; it is dropped with it.
}

void KeyDecoder::CsiFinal(char32_t final_char) {
  const std::array<int, 2> numbers = ParamNumbers(params_);
  if (final_char == 'Z') {
    Extended(kScanBackTab);
    return;
  }
  // The first number names the key and the second the modifier: ESC [ 5 ; 3 ~ is PageUp with Alt,
  // scan code 153.
  if (final_char == '~' || final_char == '^' || final_char == '$' || final_char == '@') {
    const std::optional<TermKey> key = TildeKey(numbers[0]);
    // An unknown key number is dropped without queuing anything.
    if (!key) return;
    KeyModifier modifier = ModifierFromParam(numbers[1]);
    // rxvt marks Ctrl and Shift in the final character instead.
    if (final_char == '^' || final_char == '@') modifier = KeyModifier::Ctrl;
    if (final_char == '$') modifier = KeyModifier::Shift;
    Key(*key, modifier);
    return;
  }
  // Here the letter names the key and only the second number counts: ESC [ 1 ; 5 C is Ctrl-Right,
  // scan code 116.
  if (const std::optional<TermKey> key = LetterKey(final_char)) Key(*key, ModifierFromParam(numbers[1]));
}

void KeyDecoder::CsiLinuxChar(char32_t code_point) {
  state_ = State::Ground;
  if (code_point >= 'A' && code_point <= 'E') {
    // Relies on F1 to F5 being consecutive in TermKey; 'C' is two past F1, so F3.
    Key(static_cast<TermKey>(static_cast<int>(TermKey::F1) + static_cast<int>(code_point - 'A')));
  }
}

void KeyDecoder::Ss3Char(char32_t code_point) {
  if (IsDigit(code_point) || code_point == ';') {
    if (params_.size() < kMaxParams) params_.push_back(static_cast<char>(code_point));
    return;
  }
  state_ = State::Ground;
  // Here the modifier comes first: ESC O 5 P is Ctrl-F1, scan code 94. With no digits atoi yields
  // 0, meaning no modifier.
  const KeyModifier modifier = ModifierFromParam(std::atoi(params_.c_str()));
  if (const std::optional<TermKey> key = LetterKey(code_point)) {
    Key(*key, modifier);
  } else if (code_point == 'M') {
    Ascii(13);  // keypad Enter in application mode
  } else if (code_point >= 'j' && code_point <= 'y') {
    // Sixteen characters for 'j' to 'y', so the range test above keeps the index inside the table;
    // 'p' is index 6, the digit 0.
    static constexpr char kKeypad[] = "*+,-./0123456789";
    Ascii(static_cast<uint8_t>(kKeypad[code_point - 'j']));
  }
}

void KeyDecoder::Key(TermKey key, KeyModifier modifier) {
  // The sequence handlers return to Ground before calling Key, so Escape here means a bare ESC
  // came just before a key passed in already decoded.
  if (state_ == State::Escape) {
    // ESC before a decoded key is how terminals send Alt with it.
    state_ = State::Ground;
    // A modifier the key already carries wins over the ESC prefix, since only one can select the
    // scan code.
    if (modifier == KeyModifier::None) modifier = KeyModifier::Alt;
  }
  switch (key) {
    case TermKey::Backspace:
      if (modifier == KeyModifier::Alt) {
        Extended(kScanAltBackspace);
      } else {
        Ascii(8);
      }
      return;
    case TermKey::Enter:
      if (modifier == KeyModifier::Alt) {
        Extended(kScanAltEnter);
      } else {
        Ascii(13);
      }
      return;
    case TermKey::BackTab:
      Extended(kScanBackTab);
      return;
    default:
      Extended(ScanOf(key, modifier));
      return;
  }
}

// Call this only once input has paused: if the rest of a sequence is still on its way, its ESC
// becomes a key and the remainder is read as typed text. Sequences already past their second
// character stay pending.
void KeyDecoder::NoInput() {
  if (state_ == State::Escape) {
    Ascii(27);
    state_ = State::Ground;
  }
}

// Returns a value only when a character is complete: C3 gives nothing and keeps 3, then A9 gives 3
// shifted by six bits plus 29 hex, which is E9.
std::optional<char32_t> Utf8Decoder::Feed(uint8_t byte) {
  if (remaining_ > 0) {
    if ((byte & 0xC0) == 0x80) {
      code_point_ = (code_point_ << 6) | (byte & 0x3F);
      if (--remaining_ == 0) return code_point_;
      return std::nullopt;
    }
    remaining_ = 0;  // a broken sequence; this byte starts afresh
    // With remaining_ cleared the recursion goes one level deep at most. If this byte starts a new
    // sequence, U+FFFD is returned for the broken one while the new one stays pending; if it is
    // ASCII, it is returned itself.
    const std::optional<char32_t> next = Feed(byte);
    return next ? next : std::optional<char32_t>(0xFFFD);
  }
  if (byte < 0x80) return byte;
  if ((byte & 0xE0) == 0xC0) {
    code_point_ = byte & 0x1F;
    remaining_ = 1;
  } else if ((byte & 0xF0) == 0xE0) {
    code_point_ = byte & 0x0F;
    remaining_ = 2;
  } else if ((byte & 0xF8) == 0xF0) {
    code_point_ = byte & 0x07;
    remaining_ = 3;
  } else {
    // A continuation byte with no lead, or F8 and above, can't start a character.
    return 0xFFFD;
  }
  return std::nullopt;
}

}  // namespace host::console
