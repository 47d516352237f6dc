// A clock for tests: time stands still until a delay or an idle wait advances it, so
// waits of seconds or minutes pass at once. A hook runs on every wait, so a test can
// feed keys or bytes "while" the program waits.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/clock/Clock.h"

namespace testing_support {

class FakeClock : public platform::clock::Clock {
 public:
  explicit FakeClock(int32_t start_seconds_since_midnight = 12 * 3600)
      : now_ms_(static_cast<int64_t>(start_seconds_since_midnight) * 1000) {}

  platform::clock::TimeOfDay Now() override {
    const int64_t ms_of_day = now_ms_ % (86400LL * 1000);
    platform::clock::TimeOfDay t;
    t.hour = static_cast<uint16_t>(ms_of_day / 3600000);
    t.minute = static_cast<uint16_t>(ms_of_day / 60000 % 60);
    t.second = static_cast<uint16_t>(ms_of_day / 1000 % 60);
    t.hundredths = static_cast<uint16_t>(ms_of_day / 10 % 100);
    return t;
  }
  // 18.2 ticks a second, counted from the clock's creation.
  uint16_t Ticks() override { return static_cast<uint16_t>(elapsed_ms_ * 182 / 10000); }
  void Delay(uint32_t ms) override {
    ++delays_;
    Advance(ms);
  }
  // Microseconds add up exactly; the clock moves by the whole milliseconds among them.
  void DelayMicros(uint32_t us) override {
    ++delays_;
    micros_ += us;
    Advance(micros_ / 1000);
    micros_ %= 1000;
  }
  void Idle(uint32_t max_ms) override {
    ++idles_;
    Advance(max_ms);
  }

  void Advance(int64_t ms) {
    now_ms_ += ms;
    elapsed_ms_ += ms;
    if (on_wait) on_wait();
  }
  void SetSecondsSinceMidnight(int32_t seconds) { now_ms_ = static_cast<int64_t>(seconds) * 1000; }
  int64_t ElapsedMs() const { return elapsed_ms_; }
  int Delays() const { return delays_; }
  int Idles() const { return idles_; }

  // Runs after every delay and idle wait.
  std::function<void()> on_wait;

 private:
  int64_t now_ms_;
  int64_t elapsed_ms_ = 0;
  int delays_ = 0;
  int64_t micros_ = 0;  // a part of a millisecond waited in DelayMicros
  int idles_ = 0;
};

// Installs a fake clock for the life of a test.
class ScopedFakeClock {
 public:
  explicit ScopedFakeClock(FakeClock& clock) { platform::clock::SetClock(&clock); }
  ~ScopedFakeClock() { platform::clock::SetClock(nullptr); }
};

}  // namespace testing_support
