// The call's clock: seconds of the day, elapsed seconds with one midnight crossing,
// and the minutes on and left, taken from the wall clock against StartTime.
#pragma once

#include <cstdint>

namespace doorkit {

// The time of day now, in seconds since midnight.
int32_t SecondsNow();
// Seconds from one time of day to a later one; a to before from crossed midnight.
int32_t ElapsedSeconds(int32_t from, int32_t to);

// Whole minutes since StartTime.
int16_t MinutesOn();
// TimeLimit less MinutesOn.
int16_t MinutesLeft();

}  // namespace doorkit
