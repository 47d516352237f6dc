// DOS file names on Linux: a backslash separates directories as a slash does, and a
// name that does not exist as written is matched without regard to case within its
// directory (DOS names know no case; BBS packages write DOOR.SYS, door.sys, Door.Sys).
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace platform::dos {

// The host path for a DOS name: the existing file when one matches, else the name
// with separators translated (so a new file is created as written).
std::string HostPath(std::string_view dos_name);

// What the lookup of a DOS name saw at the host path it gave, so an open that follows
// at once need not ask again. Only a hint taken before the open: whatever it says is
// checked again against what the open finds.
struct HostName {
  enum class Seen {
    kNotLooked,  // the lookup did not see the path itself (a case match, "..", an error)
    kMissing,    // nothing stood at the path (no file, no link), nor any case match
    kPresent,    // status holds lstat of the path
  };
  std::string path;
  Seen seen = Seen::kNotLooked;
  struct stat status {};
};

// HostPath, with what the lookup saw at the path.
HostName LookUpHostName(std::string_view dos_name);

}  // namespace platform::dos
