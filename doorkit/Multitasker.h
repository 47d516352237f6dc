// Multitasker support: presence tests of DESQview, Windows enhanced mode and OS/2, and
// giving the time slice away while the door waits.
#pragma once

#include <cstdint>

int16_t DetectMultitasker();
void ReleaseTimeSlice();
