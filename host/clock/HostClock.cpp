// The host clock: delays and the idle wait on the wait set, with the screen drawn
// before each sleep; the host lines are served all the while, as a PC's UARTs go on
// receiving and sending while the program waits.
#include "host/clock/HostClock.h"

#include <chrono>

#include "host/WaitSet.h"
#include "platform/screen/ScreenViews.h"

namespace host::clock {
namespace {

class WaitSetClock : public platform::clock::SystemClock {
 public:
  void Delay(uint32_t ms) override {
    platform::screen::RefreshScreenViews();
    SleepServingLines(static_cast<int>(ms > 0x7fffffffU ? 0x7fffffffU : ms));
  }

  // Too short to draw the local screen in; output waiting for the caller still goes.
  void DelayMicros(uint32_t us) override {
    if (us < 1000) RunBeforeWait();
    platform::clock::SystemClock::DelayMicros(us);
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
    platform::screen::RefreshScreenViews();
    last_draw_ = std::chrono::steady_clock::now();
    WaitForActivity(timeout_ms);
  }

  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace

platform::clock::Clock& HostClock() {
  static WaitSetClock clock;
  return clock;
}

}  // namespace host::clock
