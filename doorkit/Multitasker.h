// Multitasker support: presence tests of DESQview, Windows enhanced mode and OS/2, and
// giving the time slice away while the door waits.
#pragma once

#include <cstdint>

namespace doorkit {

int16_t DetectMultitasker();
// With no multitasker found it gives the slice to the host itself: on Linux it waits
// until input arrives or one timer tick passes, so a waiting door costs nothing.
void ReleaseTimeSlice();

// The number DetectMultitasker found (0 until it found one).
int16_t CurrentMultitasker();
// Puts the found number back to 0 (program start state); for tests.
void ResetMultitasker();

}  // namespace doorkit
