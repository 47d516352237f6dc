// The sysop-key table and the local key read (see SysopKeys.h).
#include "doorkit/SysopKeys.h"

#include <array>

#include "doorkit/Session.h"
#include "doorkit/SessionEvents.h"
#include "doorkit/StatusLine.h"
#include "platform/Halt.h"
#include "platform/bios/LocalKeyboard.h"
#include "platform/clock/Clock.h"

namespace doorkit {

bool InChat = false;

namespace {

using SysopKeyTable = std::array<SysopKeyAction, 256>;

void TakeFiveMinutes() {
  // Only the limit moves, StartTime stays; the redraw then shows the new minutes left.
  Session.TimeLimit = static_cast<int16_t>(Session.TimeLimit - 5);
  StatusLine(false);
}

void GiveFiveMinutes() {
  Session.TimeLimit = static_cast<int16_t>(Session.TimeLimit + 5);
  StatusLine(false);
}

void QuitDoor() {
  // Ends without EndSession, so no message is written; the hook still runs before the halt.
  ReportSessionEvent(SessionEvent::kSysopQuit);
  platform::Halt(0);
}

void ToggleHelp() {
  StatusHelp = !StatusHelp;
  // The two layouts fill different columns, so the bar is cleared first or pieces of the old one
  // would remain.
  StatusLine(true);
}

SysopKeyTable& Actions() {
  static SysopKeyTable actions = [] {
    SysopKeyTable table{};
    table[platform::bios::kScanF6] = &TakeFiveMinutes;
    table[platform::bios::kScanF7] = &GiveFiveMinutes;
    table[platform::bios::kScanF9] = &QuitDoor;
    table[platform::bios::kScanHome] = &ToggleHelp;
    return table;
  }();
  return actions;
}

// Waits for a local key, giving the time slice away while none is there.
uint8_t WaitLocalKey() {
  while (!platform::bios::LocalKeyPressed()) {
    platform::CheckTermination();
    platform::clock::GetClock().Idle(100);
  }
  return platform::bios::LocalReadKey();
}


}  // namespace

void SetSysopKeyAction(uint8_t scan_code, SysopKeyAction action) { Actions()[scan_code] = action; }

char ReadLocalKey() {
  const uint8_t key = WaitLocalKey();
  if (key != 0) return static_cast<char>(key);

  // An extended key arrives as 0 and then its scan code; left unread, that code would pass for an
  // ordinary character on the next call.
  const uint8_t scan_code = WaitLocalKey();
  // Unassigned extended keys are swallowed.
  if (const SysopKeyAction action = Actions()[scan_code]; action != nullptr) action();
  return 0;
}

}  // namespace doorkit
