// DOS file names on Linux: a backslash separates directories as a slash does, and a
// name that does not exist as written is matched without regard to case within its
// directory (DOS names know no case; BBS packages write DOOR.SYS, door.sys, Door.Sys).
#pragma once

#include <string>
#include <string_view>

namespace platform::dos {

// The host path for a DOS name: the existing file when one matches, else the name
// with separators translated (so a new file is created as written).
std::string HostPath(std::string_view dos_name);

}  // namespace platform::dos
