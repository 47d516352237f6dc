// The door's own settings, configuration lines 6 onward: the node work directory,
// the default bank maximum and the optional "security,time" pairs per level.
#pragma once

#include <string_view>

namespace door {

// Reads NodePath and MaxStore from the configuration file named on the command line.
// A bad file shows the usage text on the local console and ends the program.
void ReadSettings();
// The same for a configuration file named here.
void ReadSettingsFrom(std::string_view config_name);

// The usage text, on the local console only (the caller never sees it).
void WriteUsageText();

}  // namespace door
