// Terminal detection: the ANSI and RIPscrip queries to a remote caller's terminal, and
// the sysop's setting that can spare the RIPscrip query.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

int16_t WaitRemoteByte(int16_t seconds);
bool AnsiDetect();
bool RipDetect();

// What MINVAULT_RIP tells the door of the caller's terminal: ask it (the default),
// never RIPscrip, or RIPscrip only where the drop file says so (no query either way).
enum class RipSetting { Query, Never, DropFile };
inline constexpr std::string_view kRipSettingName = "MINVAULT_RIP";

// "query", "never" or "dropfile" in any letter case; nullopt for anything else.
std::optional<RipSetting> ParseRipSetting(std::string_view text);
// The setting from the environment; unset gives Query, and so does a value that is
// none of the three, with problem set to a note for the sysop.
RipSetting ReadRipSetting(std::string& problem);
// Whether the caller gets RIPscrip: RipDetect for Query; for DropFile what the drop
// file said, in a remote session only; false for Never.
bool RipByTerminal(RipSetting setting);
