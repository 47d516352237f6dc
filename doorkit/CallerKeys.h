// The caller's bytes as the menu and the prompts take them. A terminal's escape
// sequence (an arrow or function key in its CSI or SS3 form, Alt with a key as ESC and
// that key) is taken whole and dropped, however the bytes are split across reads, so
// none of it is echoed or acts as a menu key. An ESC that nothing follows within
// kLoneEscTicks is a key of its own. Local keys never pass through here: the local
// keyboard delivers BIOS codes.
#pragma once

#include <cstdint>
#include <string>

namespace doorkit {

// How long an ESC waits for the rest of a sequence: about half a second, long
// enough for a sequence split across network reads, short enough for a typed ESC.
constexpr uint16_t kLoneEscTicks = 9;

enum class CallerKeyState : uint8_t {
  kGround,         // between keys
  kEscape,         // after ESC
  kCsi,            // after ESC [, in the parameters and intermediates
  kCsiFunctionKey, // after ESC [ [ (a Linux console function key): one byte to go
  kSs3,            // after ESC O
};

class CallerKeyFilter {
 public:
  // Takes one byte from the caller at tick now; the keys it completes go to the end
  // of keys (none while a sequence is open, two when a lone ESC and a control
  // character come together).
  void Take(uint8_t byte, uint16_t now, std::string& keys);
  // Time passing with no byte: an ESC alone for kLoneEscTicks goes to keys; a
  // sequence cut short for as long is dropped.
  void Tick(uint16_t now, std::string& keys);
  CallerKeyState State() const { return state_; }
  void Reset() { state_ = CallerKeyState::kGround; }

 private:
  void TakeInGround(uint8_t byte, std::string& keys);
  void TakeAfterEscape(uint8_t byte, std::string& keys);
  void TakeInCsi(uint8_t byte, std::string& keys);
  void TakeFinalOnly(uint8_t byte, std::string& keys);
  void TakeInSs3(uint8_t byte, std::string& keys);
  // A byte that cannot go on the open sequence: the sequence is dropped and the
  // byte taken as if between keys.
  void Abandon(uint8_t byte, std::string& keys);

  CallerKeyState state_ = CallerKeyState::kGround;
  bool csi_empty_ = true;  // nothing yet after ESC [
  uint16_t since_ = 0;     // tick of the sequence's last byte
};

// The door's one filter of the caller's keys (between DoorReadKey calls a sequence
// may be open).
CallerKeyFilter& CallerKeys();

}  // namespace doorkit
