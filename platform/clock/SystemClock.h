// The clock on the C library alone: the local wall clock, the BIOS tick word made
// from the monotonic clock, and plain sleeps. It stands in until the program's main
// installs the host's clock, which also wakes on input.
#pragma once

#include "platform/clock/Clock.h"

namespace platform {

class SystemClock : public Clock {
 public:
  TimeOfDay Now() override;
  uint16_t Ticks() override;
  // Sleeps; a signal cuts it short only when termination was asked for.
  void Delay(uint32_t ms) override;
  // With nothing to wake it, the idle wait sleeps its whole time.
  void Idle(uint32_t max_ms) override { Delay(max_ms); }
};

}  // namespace platform
