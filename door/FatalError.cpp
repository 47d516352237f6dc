// The door's fatal-error display (see FatalError.h).
#include "door/FatalError.h"

#include <string>

#include "door/ScreenText.h"
#include "door/TransactionLog.h"
#include "doorkit/Output.h"
#include "doorkit/Session.h"
#include "doorkit/DoorInit.h"
#include "platform/Halt.h"
#include "platform/screen/EarlyConsole.h"

namespace door {

std::string FatalMessage(int16_t code) {
  switch (code) {
    case kFatalConfigRead:
      return "Error reading file: MINVAULT.CFG!";
    case kFatalNodeRead:
      return "Error reading file: DOORS.TMP";
    case kFatalNodeWrite:
      return "Error writing to file: DOORS.TMP";
    case kFatalConfigClose:
      return "Error closing file: MINVAULT.CFG!";
    case kFatalNodeClose:
      return "Error closing file: DOORS.TMP";
    case kFatalJournalCreate:
      return "Error creating file: MINVAULT JOURNAL";
    default:
      // Codes without a case of their own, kFatalHandbackWrite and kFatalJournalWrite among them,
      // show only their number: 9 gives "Error 9".
      return "Error " + IntToStr(code);
  }
}

void TellSysopWithoutScreen(std::string_view message) {
  // A sysop at the local screen can read the message there, so the copy goes out only when nobody
  // watches.
  if (doorkit::SysopWatchesLocalScreen()) return;
  platform::screen::ConsoleNoticeToStderr(doorkit::Cut255(std::string(message)) + "\r\n",
                                          platform::screen::NoticeShown::kDoorOutput);
}

void FatalError(int16_t code) { FatalErrorMessage(code, FatalMessage(code)); }

// The order matters because Halt does not return: the display, the standard error copy and the log
// line must all be done before it.
void FatalErrorMessage(int16_t code, std::string_view message) {
  ShowFatalLines(message);
  TellSysopWithoutScreen(message);
  LogFatalCode(code, message);
  platform::Halt(0);
}

// Does not halt, so a caller can still do work after the display. The last colour call sets 7 on 0
// again, so later output does not come out in yellow.
void ShowFatalLines(std::string_view message) {
  doorkit::DoorColor(12, 0);
  doorkit::DoorWriteLn("");
  doorkit::DoorWriteLn(doorkit::Cut255(std::string(message)));
  doorkit::DoorColor(14, 0);
  doorkit::DoorWriteLn("Please inform the sysop!");
  doorkit::DoorWriteLn("");
  doorkit::DoorWriteLn("Returning to BBS, please wait. . .");
  doorkit::DoorColor(7, 0);
}

}  // namespace door
