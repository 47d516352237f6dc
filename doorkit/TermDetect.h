// Terminal detection: the ANSI and RIPscrip queries to a remote caller's terminal.
#pragma once

#include <cstdint>

int16_t WaitRemoteByte(int16_t seconds);
bool AnsiDetect();
bool RipDetect();
