// Key input and session supervision: one key or one line from the caller or the local
// keyboard, while the kit watches carrier, time left and inactivity. The minutes on
// and left are in doorkit/SessionTime.h.
#pragma once

#include <string>

namespace doorkit {

char DoorReadKey();
std::string DoorReadLine();
// Makes every wait to send to the caller (a caller's XOFF, a caller who does not read)
// watch what a key wait watches: the time limit, inactivity, the sysop's keys and the
// end of the program. The kit's start-up calls it once the port is open; from then on
// a forced end gives the caller about a second to take its last bytes.
void SuperviseSendWaits();
// Forgets a caller's escape sequence half taken and keys not yet read (start-up, tests).
void ResetCallerKeys();

}  // namespace doorkit
