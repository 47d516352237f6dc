// The kit's forced ends of a call: the message on row 23 in yellow on both sides, the
// door told of the event, then the end of the program with exit code 0.
#pragma once

#include <string_view>

#include "doorkit/SessionEvents.h"

namespace doorkit {

inline constexpr std::string_view kCarrierLostMessage = "Loss of Carrier Detected!  Returning to BBS!";
inline constexpr std::string_view kInactivityMessage = "Keyboard input time has expired!";
inline constexpr std::string_view kTimeExpiredMessage = "Sorry, your time has expired!";

// True for a remote call whose carrier is gone; a local session has none to lose.
bool CarrierLost();

// Writes the message, waits a second when pause is true, reports the event and ends.
[[noreturn]] void EndSession(SessionEvent event, std::string_view message, bool pause);

}  // namespace doorkit
