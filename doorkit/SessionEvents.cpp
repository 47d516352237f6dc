// The single session-event hook (see SessionEvents.h).
#include "doorkit/SessionEvents.h"

namespace doorkit {

namespace {

SessionEventHook session_event_hook = nullptr;
std::optional<SessionEvent> last_event;

}  // namespace

void SetSessionEventHook(SessionEventHook hook) { session_event_hook = hook; }

void ReportSessionEvent(SessionEvent event) {
  // Stored before the hook runs, so a hook that asks LastSessionEvent already gets this event; it
  // is kept with no hook installed too.
  last_event = event;
  if (session_event_hook != nullptr) session_event_hook(event);
}

std::optional<SessionEvent> LastSessionEvent() { return last_event; }

}  // namespace doorkit
