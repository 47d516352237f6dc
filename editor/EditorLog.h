// The editor's lines in minvault.log: every balance it rewrites, logged once the new
// record is on disk, as node "mvedit" with the record's name and no node time. A line
// that cannot be written is shown to the sysop in a notice; the edit stands.
#pragma once

#include <cstdint>
#include <string>

#include "formats/LogFile.h"

namespace editor {

// The line of an edit of name's balance from time_before to time_after.
formats::LogEntry EditLogEntry(const std::string& name, int16_t time_before, int16_t time_after);

// Appends the edit's line to minvault.log in the current directory; a failure shows a
// notice box.
void LogEdit(const std::string& name, int16_t time_before, int16_t time_after);

}  // namespace editor
