// The clock service: DOS time of day, the BIOS timer tick word, millisecond delay and
// the idle wait, and the switch that picks the clock in force. Tests replace it with a
// fake, so no test waits for real time.
#pragma once

#include <cstdint>

namespace platform::clock {

struct TimeOfDay {
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t hundredths = 0;

  int32_t SecondsSinceMidnight() const { return hour * 3600 + minute * 60 + second; }
};

class Clock {
 public:
  virtual ~Clock() = default;
  // The local wall clock, as DOS function 2Ch reports it.
  virtual TimeOfDay Now() = 0;
  // The BIOS tick word at 0040:006Ch: 18.2 counts a second, wrapping at 65536.
  virtual uint16_t Ticks() = 0;
  // Waits the given milliseconds (the run-time library's Delay).
  virtual void Delay(uint32_t ms) = 0;
  // Waits the given microseconds: a look again at a lock another process holds for a
  // moment only. A clock without finer steps waits whole milliseconds.
  virtual void DelayMicros(uint32_t us) { Delay((us + 999) / 1000); }
  // Gives the time slice back to the host: returns when input may have arrived
  // (keyboard, serial line, console) or after at most max_ms.
  virtual void Idle(uint32_t max_ms) = 0;
};

// The clock on the C library alone: the local wall clock, the BIOS tick word made
// from the monotonic clock, and plain sleeps. It stands in until the program's main
// installs the host's clock, which also wakes on input.
class SystemClock : public Clock {
 public:
  TimeOfDay Now() override;
  uint16_t Ticks() override;
  // Sleeps; a signal cuts it short only when termination was asked for.
  void Delay(uint32_t ms) override;
  // A millisecond or more is a Delay; less is a plain sleep of its own.
  void DelayMicros(uint32_t us) override;
  // With nothing to wake it, the idle wait sleeps its whole time.
  void Idle(uint32_t max_ms) override { Delay(max_ms); }
};

// The clock in force: a test's clock when one is set, else the installed clock.
Clock& GetClock();
// The program's clock, installed by main before anything runs (the host clock);
// nullptr puts back the system clock, which idles by sleeping.
void InstallClock(Clock* clock);
// Puts a test's clock in place of the installed one (nullptr puts that back). Not
// thread-safe; tests only.
void SetClock(Clock* clock);

}  // namespace platform::clock
