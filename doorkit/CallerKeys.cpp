// The caller's escape sequences recognised and dropped (see CallerKeys.h).
#include "doorkit/CallerKeys.h"

namespace doorkit {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCsiIntroducer = '[';
constexpr uint8_t kSs3Introducer = 'O';
// ECMA-48 byte classes of a control sequence.
constexpr bool IsParameterOrIntermediate(uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }
constexpr bool IsFinal(uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }
// What may follow ESC as the second byte of an escape sequence (Alt with a key, DEL
// for Alt-Backspace included).
constexpr bool IsEscapeFollower(uint8_t byte) { return byte >= 0x20 && byte <= 0x7F; }

}  // namespace

void CallerKeyFilter::Take(uint8_t byte, uint16_t now, std::string& keys) {
  switch (state_) {
    case CallerKeyState::kGround: TakeInGround(byte, keys); break;
    case CallerKeyState::kEscape: TakeAfterEscape(byte, keys); break;
    case CallerKeyState::kCsi: TakeInCsi(byte, keys); break;
    case CallerKeyState::kCsiFunctionKey: TakeFinalOnly(byte, keys); break;
    case CallerKeyState::kSs3: TakeInSs3(byte, keys); break;
  }
  since_ = now;
}

void CallerKeyFilter::Tick(uint16_t now, std::string& keys) {
  if (state_ == CallerKeyState::kGround) return;
  if (static_cast<uint16_t>(now - since_) < kLoneEscTicks) return;
  if (state_ == CallerKeyState::kEscape) keys.push_back(static_cast<char>(kEsc));
  state_ = CallerKeyState::kGround;
}

void CallerKeyFilter::TakeInGround(uint8_t byte, std::string& keys) {
  if (byte == kEsc) {
    state_ = CallerKeyState::kEscape;
    return;
  }
  keys.push_back(static_cast<char>(byte));
}

void CallerKeyFilter::TakeAfterEscape(uint8_t byte, std::string& keys) {
  if (byte == kCsiIntroducer) {
    state_ = CallerKeyState::kCsi;
    csi_empty_ = true;
  } else if (byte == kSs3Introducer) {
    state_ = CallerKeyState::kSs3;
  } else if (byte == kEsc) {
    // ESC ESC: the first is a meta prefix of what follows (Alt with an arrow).
  } else if (IsEscapeFollower(byte)) {
    state_ = CallerKeyState::kGround;  // Alt with a key: both bytes dropped
  } else {
    // A control character or an 8-bit one never continues a sequence: the ESC was
    // typed alone, and the byte is a key of its own.
    keys.push_back(static_cast<char>(kEsc));
    state_ = CallerKeyState::kGround;
    TakeInGround(byte, keys);
  }
}

void CallerKeyFilter::TakeInCsi(uint8_t byte, std::string& keys) {
  if (csi_empty_ && byte == kCsiIntroducer) {
    state_ = CallerKeyState::kCsiFunctionKey;
  } else if (IsParameterOrIntermediate(byte)) {
    csi_empty_ = false;
  } else if (IsFinal(byte)) {
    state_ = CallerKeyState::kGround;
  } else {
    Abandon(byte, keys);
  }
}

void CallerKeyFilter::TakeFinalOnly(uint8_t byte, std::string& keys) {
  if (IsFinal(byte)) {
    state_ = CallerKeyState::kGround;
  } else {
    Abandon(byte, keys);
  }
}

void CallerKeyFilter::TakeInSs3(uint8_t byte, std::string& keys) {
  if (IsParameterOrIntermediate(byte)) return;  // a modifier, as in ESC O 5 P
  TakeFinalOnly(byte, keys);
}

void CallerKeyFilter::Abandon(uint8_t byte, std::string& keys) {
  state_ = CallerKeyState::kGround;
  TakeInGround(byte, keys);
}

CallerKeyFilter& CallerKeys() {
  static CallerKeyFilter filter;
  return filter;
}

}  // namespace doorkit
