// The host clock's readings and waits: the local wall clock, ticks that advance across
// a delay, and an idle wait that ends when woken.
#include "host/clock/HostClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "host/WaitSet.h"
#include "platform/clock/Clock.h"

namespace {

// The bounds read the same clock as the door: time() may read the kernel's coarse
// clock, which lags a few milliseconds and so can still name the second before.
std::time_t RealtimeSeconds() {
  timespec now{};
  EXPECT_EQ(clock_gettime(CLOCK_REALTIME, &now), 0);
  return now.tv_sec;
}

TEST(ClockTest, HostNowIsTheLocalWallClock) {
  const std::time_t before = RealtimeSeconds();
  const platform::clock::TimeOfDay now = platform::clock::GetClock().Now();
  const std::time_t after = RealtimeSeconds();
  std::tm local_before{};
  std::tm local_after{};
  localtime_r(&before, &local_before);
  localtime_r(&after, &local_after);
  const int32_t low = local_before.tm_hour * 3600 + local_before.tm_min * 60 + local_before.tm_sec;
  const int32_t high = local_after.tm_hour * 3600 + local_after.tm_min * 60 + local_after.tm_sec;
  const int32_t seconds = now.SecondsSinceMidnight();
  if (low <= high) {
    EXPECT_GE(seconds, low);
    EXPECT_LE(seconds, high);
  }
  EXPECT_LT(now.hundredths, 100);
}

TEST(ClockTest, HostTicksAdvanceAcrossADelay) {
  platform::clock::Clock& clock = platform::clock::GetClock();
  const uint16_t start = clock.Ticks();
  clock.Delay(120);  // a little over two ticks of 55 ms
  const uint16_t passed = static_cast<uint16_t>(clock.Ticks() - start);
  EXPECT_GE(passed, 2);
}

TEST(ClockTest, HostIdleReturnsAsSoonAsWoken) {
  host::WakeWaiter();
  const auto start = std::chrono::steady_clock::now();
  platform::clock::GetClock().Idle(120000);
  // Far below the two minutes an ignored wake would sleep, far above any load delay.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

}  // namespace
