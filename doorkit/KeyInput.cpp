// Supervised key input: DoorReadKey waits for a local key or a modem byte while it
// watches the carrier, the caller's time and inactivity; DoorReadLine edits a line on
// top of it. Minutes are wall-clock time since StartTime, one midnight crossing allowed.
#include "doorkit/KeyInput.h"

#include "doorkit/Multitasker.h"
#include "doorkit/Output.h"
#include "doorkit/Serial.h"
#include "doorkit/Session.h"
#include "doorkit/SessionEvents.h"
#include "doorkit/StatusLine.h"
#include "platform/Halt.h"
#include "platform/clock/Clock.h"
#include "platform/console/LocalKeyboard.h"

namespace {

constexpr int32_t kSecondsPerDay = 86400;
constexpr int32_t kIdlePeriodSeconds = 60;
constexpr int16_t kIdlePeriodsToEnd = 3;
constexpr char kBackspace = 0x08;
constexpr char kCarriageReturn = 0x0D;

int32_t SecondsNow() { return platform::GetClock().Now().SecondsSinceMidnight(); }

int32_t ElapsedSeconds(int32_t from, int32_t to) {
  return to >= from ? to - from : to + kSecondsPerDay - from;
}

// The kit's forced ends: the message on row 23 in yellow on both sides, the door told
// of the event, then the end.
[[noreturn]] void EndSession(SessionEvent event, const char* message, bool pause) {
  DoorGotoXY(1, 23);
  DoorColor(14, 0);
  DoorWriteLn("");
  DoorWriteLn(message);
  if (pause) platform::GetClock().Delay(1000);
  ReportSessionEvent(event);
  platform::Halt(0);
}

bool RemoteSession() { return Session.BaudRate != 0; }

bool InputWaiting() {
  if (platform::LocalKeyPressed()) return true;
  return RemoteSession() && ComCharReady();
}

}  // namespace

int16_t MinutesOn() {
  const StartTimeOfDay& start = Session.StartTime;
  const int32_t start_seconds = start.hour * 3600 + start.minute * 60 + start.second;
  return static_cast<int16_t>(ElapsedSeconds(start_seconds, SecondsNow()) / 60);
}

int16_t MinutesLeft() { return static_cast<int16_t>(Session.TimeLimit - MinutesOn()); }

char DoorReadKey() {
  for (;;) {
    int32_t reference_seconds = SecondsNow();
    StatusLine(false);
    int16_t idle_count = 0;
    if (RemoteSession() && !CarrierPresent()) {
      EndSession(SessionEvent::kCarrierLost, "Loss of Carrier Detected!  Returning to BBS!", false);
    }
    // Here too, so a steady stream of input cannot hold off a termination signal.
    platform::CheckTermination();

    while (!InputWaiting()) {
      platform::CheckTermination();
      if (ElapsedSeconds(reference_seconds, SecondsNow()) > kIdlePeriodSeconds) {
        StatusLine(false);
        reference_seconds = SecondsNow();
        ++idle_count;
        if (idle_count >= kIdlePeriodsToEnd) {
          EndSession(SessionEvent::kInactivity, "Keyboard input time has expired!", true);
        }
      }
      if (MinutesLeft() < 1) EndSession(SessionEvent::kTimeExpired, "Sorry, your time has expired!", true);
      // Every pass gives the slice away; on the host this is the idle wait that
      // returns as soon as input arrives, so a waiting door costs nothing.
      ReleaseTimeSlice();
    }

    if (platform::LocalKeyPressed()) {
      const char key = ReadLocalKey();
      if (key != 0) return key;
      continue;  // a sysop command ran: a fresh wait
    }
    return static_cast<char>(ComReadChar());
  }
}

std::string DoorReadLine() {
  std::string line;
  for (;;) {
    const char key = DoorReadKey();
    if (key == kBackspace) {
      if (!line.empty()) {
        line.pop_back();
        DoorWrite(std::string_view(&kBackspace, 1));
      }
    } else if (key == kCarriageReturn) {
      DoorWriteLn("");
      return line;
    } else {
      if (line.size() < 255) line.push_back(key);
      DoorWrite(std::string_view(&key, 1));
    }
  }
}
