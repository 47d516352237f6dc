// Whole-file reads and atomic replacements of the small files that tell a host BBS
// the caller's time (doors.tmp, MODUSER.DAT, DOOR.SYS, the result file). Both the door
// and the bank editor's recovery write them, so this depends on nothing but the host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace journal {

// The whole file; nullopt when it does not exist or cannot be read.
std::optional<std::string> ReadHostFile(const std::string& host_path);

// True when the file does not exist (as opposed to existing and being unreadable).
bool HostFileMissing(const std::string& host_path);

// Replaces the file with bytes the way the file layer replaces what a host reads
// back (atomically, keeping the host's links); false on any failure.
bool ReplaceHostFile(const std::string& host_path, std::string_view bytes);

// Removes the file; true when it is gone afterwards.
bool RemoveHostFile(const std::string& host_path);

}  // namespace journal
