// The door's own settings, configuration lines 6 onward: the node work directory,
// the default bank maximum and the optional "security,time" pairs per level.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Reads NodePath and MaxStore from the configuration file named on the command line.
// A bad file shows the usage text on the local console and ends the program.
void ReadSettings();
// The same for a configuration file named here.
void ReadSettingsFrom(std::string_view config_name);

// A text as a 16-bit number the way pair lines and typed amounts are taken: leading
// blanks skipped, an optional sign, decimal digits or "$" and hex digits. Anything
// else, an empty text, or a value outside -32768..32767 gives 0.
int16_t TextToInt16(std::string_view text);

// One "security,time" line split at its first comma and converted; nullopt for a line
// without a comma (a remark), which is passed over.
struct SecurityPair {
  int16_t security = 0;
  int16_t time = 0;
};
std::optional<SecurityPair> ParseSecurityPair(std::string_view line);

// The usage text, on the local console only (the caller never sees it).
void WriteUsageText();
