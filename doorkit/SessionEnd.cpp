// The kit's forced ends of a call (see SessionEnd.h).
#include "doorkit/SessionEnd.h"

#include "doorkit/Output.h"
#include "doorkit/Serial.h"
#include "doorkit/Session.h"
#include "platform/Halt.h"
#include "platform/clock/Clock.h"

namespace doorkit {

// A remote session whose port is not open also counts as lost, because CarrierPresent answers
// false then.
bool CarrierLost() { return Session.BaudRate != 0 && !CarrierPresent(); }

void EndSession(SessionEvent event, std::string_view message, bool pause) {
  DoorGotoXY(1, 23);
  DoorColor(14, 0);
  DoorWriteLn("");
  DoorWriteLn(message);
  if (pause) platform::clock::GetClock().Delay(1000);
  ReportSessionEvent(event);
  platform::Halt(0);
}

}  // namespace doorkit
