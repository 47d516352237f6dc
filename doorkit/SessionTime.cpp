// The call's clock (see SessionTime.h).
#include "doorkit/SessionTime.h"

#include "doorkit/Session.h"
#include "platform/clock/Clock.h"

namespace doorkit {

namespace {

constexpr int32_t kSecondsPerDay = 86400;

}  // namespace

int32_t SecondsNow() { return platform::clock::GetClock().Now().SecondsSinceMidnight(); }

// From 86100 (23:55) to 300 (00:05) gives 300 + 86400 - 86100 = 600 seconds; equal times give 0,
// not a full day.
int32_t ElapsedSeconds(int32_t from, int32_t to) { return to >= from ? to - from : to + kSecondsPerDay - from; }

int16_t MinutesOn() {
  const StartTimeOfDay& start = Session.StartTime;
  const int32_t start_seconds = start.hour * 3600 + start.minute * 60 + start.second;
  return static_cast<int16_t>(ElapsedSeconds(start_seconds, SecondsNow()) / 60);
}

// Goes negative once the limit is passed: 60 - 61 gives -1.
int16_t MinutesLeft() { return static_cast<int16_t>(Session.TimeLimit - MinutesOn()); }

}  // namespace doorkit
