// The system clock on the C library's clock and sleep, and the clock switch: the clock
// the program's main installed (the system clock until then), or a test's clock in its
// place.
#include "platform/clock/Clock.h"

#include <time.h>

#include <cerrno>
#include <ctime>

#include "platform/Halt.h"

namespace platform::clock {

TimeOfDay SystemClock::Now() {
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

uint16_t SystemClock::Ticks() {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
  // 18.2 ticks a second; the word wraps as the BIOS counter's low word does.
  const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec / 1000000);
  return static_cast<uint16_t>(ms * 182 / 10000);
}

void SystemClock::Delay(uint32_t ms) {
  timespec remaining{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // A signal cuts the sleep short; sleep on unless termination was asked for,
  // which the caller sees at its next check.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    if (TerminationRequested()) break;
  }
}

void SystemClock::DelayMicros(uint32_t us) {
  if (us >= 1000) {
    Delay((us + 500) / 1000);
    return;
  }
  timespec remaining{0, static_cast<long>(us) * 1000L};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    if (TerminationRequested()) break;
  }
}

namespace {

SystemClock system_clock;
Clock* installed_clock = &system_clock;
Clock* test_clock = nullptr;

}  // namespace

Clock& GetClock() { return test_clock != nullptr ? *test_clock : *installed_clock; }

void InstallClock(Clock* clock) { installed_clock = clock != nullptr ? clock : &system_clock; }

void SetClock(Clock* clock) { test_clock = clock; }

}  // namespace platform::clock
