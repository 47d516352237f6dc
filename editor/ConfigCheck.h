// The editor's check of the configuration file it shares with the door: the file
// must open, and its line 7 must read as a number. No value is kept.
#pragma once

#include <string_view>

namespace editor {

enum class ConfigCheckResult { kOk, kCannotOpen, kBadForm };

ConfigCheckResult CheckConfiguration(std::string_view dos_name);

}  // namespace editor
