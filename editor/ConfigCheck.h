// The editor's check of the configuration file it shares with the door: the file
// must open, its line 7 must read as a number, and its NAME=value setting lines must
// be ones the programs know (they are kept for the settings, MINVAULT_BANK above all).
#pragma once

#include <string>
#include <string_view>

namespace editor {

enum class ConfigCheckResult { kOk, kCannotOpen, kBadForm, kBadSetting };

// setting_error tells what is wrong with a setting line (kBadSetting).
ConfigCheckResult CheckConfiguration(std::string_view dos_name, std::string& setting_error);

}  // namespace editor
