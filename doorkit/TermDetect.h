// Terminal detection: the ANSI and RIPscrip queries to a remote caller's terminal, and
// the sysop's setting that can spare the RIPscrip query.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "doorkit/Session.h"

namespace doorkit {

int16_t WaitRemoteByte(int16_t seconds);
bool AnsiDetect();
bool RipDetect();

// The sysop's setting of the RIPscrip query (RipSetting in the session record); the
// kit's start-up reads it.
inline constexpr std::string_view kRipSettingName = "MINVAULT_RIP";

// "query", "never" or "dropfile" in any letter case; nullopt for anything else.
std::optional<RipSetting> ParseRipSetting(std::string_view text);
// The setting from the environment; unset gives Query, and so does a value that is
// none of the three, with problem set to a note for the sysop, which the kit's
// start-up shows.
RipSetting ReadRipSetting(std::string& problem);
// Whether the caller gets RIPscrip: RipDetect for Query; for DropFile what the drop
// file said, in a remote session only; false for Never.
bool RipByTerminal(RipSetting setting);

}  // namespace doorkit
