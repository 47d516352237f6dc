// The kit's forced ends as events for the door: the door registers one hook at
// start-up and the kit calls it just before it ends the program for a lost carrier,
// inactivity, used-up time or the sysop's quit key. The kit knows nothing of what
// the hook does.
#pragma once

#include <optional>

namespace doorkit {

enum class SessionEvent {
  kCarrierLost,
  kInactivity,
  kTimeExpired,
  kSysopQuit,
};

using SessionEventHook = void (*)(SessionEvent event);

// Installs the hook (nullptr removes it); the last one installed is the one called.
void SetSessionEventHook(SessionEventHook hook);

// Calls the hook, when one is installed, and remembers the event.
void ReportSessionEvent(SessionEvent event);

// The last event reported in this run; nullopt before any.
std::optional<SessionEvent> LastSessionEvent();

}  // namespace doorkit
