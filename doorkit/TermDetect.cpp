// Terminal detection: a query to the caller's terminal and a wait, counted in BIOS timer
// ticks, for the first byte of its answer.
#include "doorkit/TermDetect.h"

#include <optional>
#include <string>

#include "doorkit/Output.h"
#include "doorkit/Serial.h"
#include "doorkit/Session.h"
#include "platform/Halt.h"
#include "platform/clock/Clock.h"
#include "platform/dos/Setting.h"
#include "platform/text/UpperCase.h"

namespace doorkit {

namespace {

constexpr int16_t kTicksPerSecond = 18;  // the kit's count; the BIOS gives 18.2
// A wait pass gives the slice away for about one tick; an arriving byte ends it sooner.
constexpr uint32_t kPassMs = 55;
constexpr char kEsc = 0x1B;

// The query, then one backspace-blank-backspace per query character, so the terminal
// that does not understand it shows nothing.
std::string QueryWithErase(std::string_view query) {
  std::string text(query);
  for (size_t i = 0; i < query.size(); ++i) text += "\b \b";
  return text;
}

void DiscardWaitingInput() {
  while (CarrierPresent() && ComCharReady()) (void)ComReadChar();
}

// Sends the query and expects the answer to start with `first`; the rest of a matching
// answer is swallowed until a second passes without a byte.
bool Detect(std::string_view query, char first) {
  DiscardWaitingInput();
  DoorWrite(QueryWithErase(query));
  const int16_t answer = WaitRemoteByte(Session.BaudRate < 2400 ? 6 : 3);
  if (answer != static_cast<uint8_t>(first)) return false;
  while (CarrierPresent()) {
    if (WaitRemoteByte(1) == -1) break;
  }
  return true;
}

}  // namespace

int16_t WaitRemoteByte(int16_t seconds) {
  platform::clock::Clock& clock = platform::clock::GetClock();
  uint16_t noted = clock.Ticks();
  int32_t count = static_cast<int32_t>(kTicksPerSecond) * seconds;
  for (;;) {
    if (!CarrierPresent()) platform::Halt(0);
    if (ComCharReady()) return ComReadChar();
    const uint16_t now = clock.Ticks();
    if (now != noted) {
      --count;
      noted = now;
      if (count <= 0) return -1;
    }
    clock.Idle(kPassMs);
  }
}

bool AnsiDetect() {
  if (Session.BaudRate == 0) return true;
  return Detect(std::string(1, kEsc) + "[6n", kEsc);
}

bool RipDetect() {
  if (Session.BaudRate == 0) return false;
  return Detect(std::string(1, kEsc) + "[!", 'R');
}

std::optional<RipSetting> ParseRipSetting(std::string_view text) {
  const std::string upper = platform::text::UpperStr(text);
  if (upper == "QUERY") return RipSetting::Query;
  if (upper == "NEVER") return RipSetting::Never;
  if (upper == "DROPFILE") return RipSetting::DropFile;
  return std::nullopt;
}

RipSetting ReadRipSetting(std::string& problem) {
  problem.clear();
  const std::optional<std::string> value = platform::dos::Setting(kRipSettingName);
  if (!value) return RipSetting::Query;
  const std::optional<RipSetting> setting = ParseRipSetting(*value);
  if (setting) return *setting;
  problem = std::string(kRipSettingName) + " is not query, never or dropfile; the terminal is asked";
  return RipSetting::Query;
}

bool RipByTerminal(RipSetting setting) {
  switch (setting) {
    case RipSetting::Query: return RipDetect();
    case RipSetting::Never: return false;
    case RipSetting::DropFile: return Session.BaudRate != 0 && Session.DropFileRip;
  }
  return false;
}

}  // namespace doorkit
