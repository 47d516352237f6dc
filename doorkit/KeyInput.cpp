// Supervised key input: DoorReadKey waits for a local key or a modem byte while it
// watches the carrier, the caller's time and inactivity; DoorReadLine edits a line on
// top of it. A wait to send to the caller is watched the same way.
#include "doorkit/KeyInput.h"

#include <optional>
#include <string_view>

#include "doorkit/CallerKeys.h"
#include "doorkit/Multitasker.h"
#include "doorkit/Output.h"
#include "doorkit/Serial.h"
#include "doorkit/Session.h"
#include "doorkit/SessionEnd.h"
#include "doorkit/SessionEvents.h"
#include "doorkit/SessionTime.h"
#include "doorkit/StatusLine.h"
#include "doorkit/SysopKeys.h"
#include "platform/Halt.h"
#include "platform/clock/Clock.h"
#include "platform/pc/LineProvider.h"
#include "platform/bios/LocalKeyboard.h"

namespace doorkit {

namespace {

constexpr int32_t kIdlePeriodSeconds = 60;
constexpr int16_t kIdlePeriodsToEnd = 3;
constexpr char kBackspace = 0x08;
// What xterm-type terminals send for the Backspace key; line input takes it as 08h.
constexpr char kDelete = 0x7F;
constexpr char kCarriageReturn = 0x0D;
// Once the program is ending, a stalled send waits this long before its bytes are given up.
constexpr uint16_t kEndingSendTicks = 18;  // about one second

// The supervision of send waits.
struct SendWatch {
  bool ending = false;        // a forced end or the program's end is under way
  bool reading_keys = false;  // a sysop command runs from inside a send wait
  int32_t reference_seconds = 0;
  int16_t idle_count = 0;
  uint16_t grace_from = 0;    // ticks: the program began to end, or a stall began since
  // An ordinary local key typed while the door waited to send: the next key read.
  int pending_local_key = -1;
};
SendWatch watch;

// Keys the caller's filter completed and no key read has taken yet (a lone ESC and
// the control character after it come together).
std::string caller_keys;

void BeginEnding() {
  if (watch.ending) return;
  watch.ending = true;
  watch.grace_from = platform::clock::GetClock().Ticks();
}

// A forced end from a wait: stalled sends of its message give up after the short grace.
[[noreturn]] void EndSupervised(SessionEvent event, std::string_view message, bool pause) {
  BeginEnding();
  EndSession(event, message, pause);
}

bool RemoteSession() { return Session.BaudRate != 0; }

bool InputWaiting() {
  if (watch.pending_local_key >= 0 || platform::bios::LocalKeyPressed()) return true;
  return RemoteSession() && (!caller_keys.empty() || ComCharReady());
}

// An ESC the caller typed alone becomes a key once its time is up.
void TimeCallerKeys() {
  if (RemoteSession()) CallerKeys().Tick(platform::clock::GetClock().Ticks(), caller_keys);
}

// The next key of the caller's bytes, or nothing while the filter takes a sequence.
std::optional<char> NextCallerKey() {
  if (caller_keys.empty()) {
    CallerKeys().Take(ComReadChar(), platform::clock::GetClock().Ticks(), caller_keys);
    if (caller_keys.empty()) return std::nullopt;
  }
  const char key = caller_keys.front();
  caller_keys.erase(0, 1);
  return key;
}

void MarkEnding() { BeginEnding(); }

// A sysop key read while the door waits to send; a Halt from it (F9) ends the program.
// Chat reads its own keys, so none is taken from under it.
void TakeLocalKeyDuringSend() {
  if (InChat || watch.reading_keys || watch.pending_local_key >= 0 || !platform::bios::LocalKeyPressed()) return;
  watch.reading_keys = true;
  char key = 0;
  try {
    key = ReadLocalKey();
  } catch (...) {
    watch.reading_keys = false;
    BeginEnding();
    throw;
  }
  watch.reading_keys = false;
  if (key != 0) watch.pending_local_key = static_cast<unsigned char>(key);
}

// The send-wait check: what DoorReadKey watches while it waits, counted from the
// start of the stall.
bool SuperviseSendWait(bool stall_begins) {
  if (watch.ending) {
    const uint16_t ticks = platform::clock::GetClock().Ticks();
    if (stall_begins) watch.grace_from = ticks;
    return static_cast<uint16_t>(ticks - watch.grace_from) < kEndingSendTicks;
  }
  if (stall_begins) {
    watch.reference_seconds = SecondsNow();
    watch.idle_count = 0;
  }
  TakeLocalKeyDuringSend();
  if (ElapsedSeconds(watch.reference_seconds, SecondsNow()) > kIdlePeriodSeconds) {
    StatusLine(false);
    watch.reference_seconds = SecondsNow();
    ++watch.idle_count;
    if (watch.idle_count >= kIdlePeriodsToEnd) {
      EndSupervised(SessionEvent::kInactivity, kInactivityMessage, true);
    }
  }
  if (MinutesLeft() < 1) EndSupervised(SessionEvent::kTimeExpired, kTimeExpiredMessage, true);
  return true;
}

}  // namespace

void ResetCallerKeys() {
  CallerKeys().Reset();
  caller_keys.clear();
}

void SuperviseSendWaits() {
  watch = SendWatch{};
  ResetCallerKeys();
  ComSetSendWaitCheck(&SuperviseSendWait);
  // Registered after DoorExit, so it runs first: DoorExit's own output then waits
  // only briefly for a caller who holds the line.
  platform::AddExitProc(&MarkEnding);
}

char DoorReadKey() {
  for (;;) {
    // What the door sent so far (the echo of the last key above all) leaves now, not
    // after the status bar is drawn; unless the next key is here already (a caller's
    // amount and Enter come in one packet): then it leaves with what that key brings,
    // at the next wait, in one write instead of one a key.
    if (!InputWaiting()) platform::pc::FlushLines();
    int32_t reference_seconds = SecondsNow();
    StatusLine(false);
    int16_t idle_count = 0;
    if (CarrierLost()) EndSupervised(SessionEvent::kCarrierLost, kCarrierLostMessage, false);
    // Here too, so a steady stream of input cannot hold off a termination signal.
    platform::CheckTermination();

    for (;;) {
      const bool input = InputWaiting();
      if (input) {
        if (watch.pending_local_key >= 0) {
          const char key = static_cast<char>(watch.pending_local_key);
          watch.pending_local_key = -1;
          return key;
        }
        if (platform::bios::LocalKeyPressed()) {
          const char key = ReadLocalKey();
          if (key != 0) return key;
          break;  // a sysop command ran: a fresh wait
        }
        // A byte of an escape sequence is no key: the wait goes on as it was, and is
        // watched as ever, so a stream of them holds off no limit.
        if (const std::optional<char> key = NextCallerKey()) return *key;
      }
      platform::CheckTermination();
      if (ElapsedSeconds(reference_seconds, SecondsNow()) > kIdlePeriodSeconds) {
        StatusLine(false);
        reference_seconds = SecondsNow();
        ++idle_count;
        if (idle_count >= kIdlePeriodsToEnd) {
          EndSupervised(SessionEvent::kInactivity, kInactivityMessage, true);
        }
      }
      if (MinutesLeft() < 1) EndSupervised(SessionEvent::kTimeExpired, kTimeExpiredMessage, true);
      if (!input) {
        // Every idle pass gives the slice away; on the host this is the idle wait
        // that returns as soon as input arrives, so a waiting door costs nothing.
        ReleaseTimeSlice();
        TimeCallerKeys();
      }
    }
  }
}

std::string DoorReadLine() {
  std::string line;
  for (;;) {
    const char key = DoorReadKey();
    if (key == kBackspace || key == kDelete) {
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

}  // namespace doorkit
