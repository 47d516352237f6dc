// The host clock: the local wall clock, the BIOS tick word made from the monotonic
// clock, sleeping delays and the idle wait on the wait set; and the clock switch.
#include "platform/clock/Clock.h"

#include <time.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "platform/Halt.h"
#include "host/console/Presenter.h"
#include "host/WaitSet.h"

namespace platform {
namespace {

class HostClock : public Clock {
 public:
  TimeOfDay Now() override {
    timespec now{};
    TimeOfDay t;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return t;
    tm local{};
    if (localtime_r(&now.tv_sec, &local) == nullptr) return t;
    t.hour = static_cast<uint16_t>(local.tm_hour);
    t.minute = static_cast<uint16_t>(local.tm_min);
    t.second = static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
    t.hundredths = static_cast<uint16_t>(now.tv_nsec / 10000000);
    return t;
  }

  uint16_t Ticks() override {
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
    // 18.2 ticks a second; the word wraps as the BIOS counter's low word does.
    const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000 +
                        static_cast<uint64_t>(now.tv_nsec / 1000000);
    return static_cast<uint16_t>(ms * 182 / 10000);
  }

  void Delay(uint32_t ms) override {
    PresenterRefresh();
    RunBeforeWait();
    timespec remaining{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // A signal cuts the sleep short; sleep on unless termination was asked for,
    // which the caller sees at its next check.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
      if (TerminationRequested()) break;
    }
  }

  void DelayMicros(uint32_t us) override {
    if (us >= 1000) {
      Delay((us + 500) / 1000);
      return;
    }
    // Too short to draw the local screen in; output waiting for the caller still goes.
    RunBeforeWait();
    timespec remaining{0, static_cast<long>(us) * 1000L};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
      if (TerminationRequested()) break;
    }
  }

  // The local screen is drawn once input has been quiet for a moment, so a drawing
  // pass never stands between a caller's next key and its echo; while input keeps
  // coming it is still drawn at least every kMostDrawLagMs.
  void Idle(uint32_t max_ms) override {
    const int total_ms = static_cast<int>(max_ms > 0x7fffffffU ? 0x7fffffffU : max_ms);
    const auto now = std::chrono::steady_clock::now();
    if (total_ms > kQuietBeforeDrawMs && now - last_draw_ < std::chrono::milliseconds(kMostDrawLagMs)) {
      if (WaitForActivity(kQuietBeforeDrawMs)) return;
      WaitUntilAfterDraw(total_ms - kQuietBeforeDrawMs);
      return;
    }
    WaitUntilAfterDraw(total_ms);
  }

 private:
  static constexpr int kQuietBeforeDrawMs = 2;
  static constexpr int kMostDrawLagMs = 50;

  void WaitUntilAfterDraw(int timeout_ms) {
    PresenterRefresh();
    last_draw_ = std::chrono::steady_clock::now();
    WaitForActivity(timeout_ms);
  }

  std::chrono::steady_clock::time_point last_draw_{};
};

HostClock host_clock;
Clock* current_clock = &host_clock;

}  // namespace

Clock& GetClock() { return *current_clock; }

void SetClock(Clock* clock) { current_clock = clock != nullptr ? clock : &host_clock; }

}  // namespace platform
