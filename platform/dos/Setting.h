// The node's settings (MINVAULT_HANDBACK, MINVAULT_BANK, MINVAULT_COM<n>, ...): each is
// read from the environment, else from its NAME=value line in the configuration file,
// where such lines follow the "security,time" lines. Every reader asks Setting(), so a
// BBS that can pass neither an environment nor a shell still sets up the door. A new
// setting: its name goes into the table of known names in Setting.cpp, and its
// readers call Setting().
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::dos {

// The environment's value when the variable is set (an empty value included), else
// the configuration file's line of that name; nullopt when neither has it.
std::optional<std::string> Setting(std::string_view name);

// Whether the programs know a setting of this name.
bool IsKnownSetting(std::string_view name);

// A NAME=value line: a name of letters, digits and underscores that starts with a
// letter, then "=", then the value (blanks at its end dropped). nullopt for any
// other line, so remarks and "security,time" lines are never taken for settings.
struct SettingLine {
  std::string name;
  std::string value;
};
std::optional<SettingLine> ParseSettingLine(std::string_view line);

// Reads the setting lines of a configuration file (a DOS name) and keeps them for
// Setting(). Lines 1 to 7 are the fixed lines; from line 8 on a NAME=value line is a
// setting, every other line before the first one a "security,time" line or a remark;
// after it only settings and blank lines may follow. False, with error naming the
// line ("line 9 names an unknown setting: MINVAULT_BNAK"), for an unknown name, a name given twice, or another line among the settings;
// the settings already held are then dropped. False with error for a file that
// cannot be read.
bool LoadConfigSettings(std::string_view config_name, std::string& error);

// Forgets the configuration file's settings (a test's fresh start).
void ClearConfigSettings();

}  // namespace platform::dos
