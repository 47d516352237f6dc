// The clock switch: the clock the program's main installed (the system clock until
// then), or a test's clock in its place.
#include "platform/clock/Clock.h"

#include "platform/clock/SystemClock.h"

namespace platform {
namespace {

SystemClock system_clock;
Clock* installed_clock = &system_clock;
Clock* test_clock = nullptr;

}  // namespace

Clock& GetClock() { return test_clock != nullptr ? *test_clock : *installed_clock; }

void InstallClock(Clock* clock) { installed_clock = clock != nullptr ? clock : &system_clock; }

void SetClock(Clock* clock) { test_clock = clock; }

}  // namespace platform
