// Key input and session supervision: one key or one line from the caller or the local
// keyboard, while the kit watches carrier, time left and inactivity.
#pragma once

#include <cstdint>
#include <string>

int16_t MinutesOn();
int16_t MinutesLeft();
char DoorReadKey();
std::string DoorReadLine();
