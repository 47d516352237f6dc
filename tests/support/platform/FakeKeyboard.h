// A local keyboard for tests: a queue of BIOS key bytes (0 and a scan code for an
// extended key).
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>

#include "platform/bios/LocalKeyboard.h"

namespace testing_support {

class FakeKeyboard : public platform::bios::KeySource {
 public:
  bool KeyPressed() override { return !keys_.empty(); }
  uint8_t ReadKey() override {
    if (keys_.empty()) return 0;
    const uint8_t key = keys_.front();
    keys_.pop_front();
    return key;
  }

  void Type(std::string_view text) {
    for (char c : text) keys_.push_back(static_cast<uint8_t>(c));
  }
  void PressExtended(uint8_t scan_code) {
    keys_.push_back(0);
    keys_.push_back(scan_code);
  }
  bool Empty() const { return keys_.empty(); }

 private:
  std::deque<uint8_t> keys_;
};

class ScopedFakeKeyboard {
 public:
  explicit ScopedFakeKeyboard(FakeKeyboard& keyboard) { platform::bios::SetLocalKeyboard(&keyboard); }
  ~ScopedFakeKeyboard() { platform::bios::SetLocalKeyboard(nullptr); }
};

}  // namespace testing_support
