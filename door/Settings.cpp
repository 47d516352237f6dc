// The door's own settings from configuration lines 6 onward (see Settings.h).
#include "door/Settings.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "door/DoorState.h"
#include "door/FatalError.h"
#include "doorkit/DoorInit.h"
#include "doorkit/Session.h"
#include "formats/ConfigLines.h"
#include "platform/Halt.h"
#include "platform/screen/EarlyConsole.h"
#include "platform/dos/TextFile.h"

namespace door {

namespace {

constexpr std::array<std::string_view, 14> kUsageText = {
    "Bad configuration.  Format for MINVAULT.CFG is: ",
    "  Door type (VORLAN,PCB,GAP,RBBS,SF or WC)",
    "  Path to door data file",
    "  Your BBS's name",
    "  Sysops Name",
    "  Locked baud rate (0 if not locked!",
    "  Path to Vorlan NODE work directory (not MAIN!) with \"\\\" on end",
    "  Default max. time stored, if not given for this persons security level",
    "  security,time",
    "     ..",
    "     ..",
    "  security,time",
    "(The \"security,time\" lines are NOT needed, if you don't want",
    " to have security-specific time storage amounts.",
};

[[noreturn]] void BadConfiguration() {
  WriteUsageText();
  platform::Halt(0);
}

}  // namespace

void WriteUsageText() {
  // The console puts it on the local screen, and straight on the sysop's terminal (or
  // standard error) while no presenter shows that screen.
  for (std::string_view line : kUsageText) platform::screen::ConsoleEarlyWrite(std::string(line) + "\r\n");
}

void ReadSettings() {
  const std::vector<std::string>& params = doorkit::DoorParams();
  if (params.size() < 2) FatalError(kFatalConfigRead);
  ReadSettingsFrom(params[1]);
}

void ReadSettingsFrom(std::string_view config_name) {
  platform::dos::TextFile file;
  if (!file.Open(config_name)) FatalError(kFatalConfigRead);

  for (int line = 1; line <= 5; ++line) file.SkipLine();

  NodePath = file.ReadText();
  if (file.Failed()) BadConfiguration();

  const int32_t default_max = file.ReadNumber();
  // A maximum the 16-bit balance cannot hold is as bad as one that is no number.
  if (file.Failed() || !formats::InInt16Range(default_max)) BadConfiguration();
  MaxStore = static_cast<int16_t>(default_max);

  while (!file.AtEnd()) {
    const std::string line = file.ReadText();
    if (file.Failed()) BadConfiguration();
    const std::optional<formats::SecurityPair> pair = formats::ParseSecurityPair(line);
    if (pair && pair->security == doorkit::Session.SecurityLevel) {
      MaxStore = pair->time;
      break;
    }
  }

  if (!file.Close()) FatalError(kFatalConfigClose);
}

}  // namespace door
