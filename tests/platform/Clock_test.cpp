// The clock switch: a test's clock in place of the installed one, and back.
#include "platform/clock/Clock.h"

#include <gtest/gtest.h>

#include "support/platform/FakeClock.h"

namespace {

TEST(ClockTest, SetClockInstallsAndNullRestoresTheInstalledClock) {
  platform::clock::Clock& installed_clock = platform::clock::GetClock();
  testing_support::FakeClock fake(23 * 3600 + 59 * 60);
  {
    testing_support::ScopedFakeClock installed(fake);
    EXPECT_EQ(&platform::clock::GetClock(), &fake);
    platform::clock::GetClock().Idle(61000);
    EXPECT_EQ(platform::clock::GetClock().Now().SecondsSinceMidnight(), 1) << "past midnight";
  }
  EXPECT_EQ(&platform::clock::GetClock(), &installed_clock);
}

}  // namespace
