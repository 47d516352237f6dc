// The transaction log minvault.log: one text line per event, appended whole by a
// single write under an exclusive lock on the file, so the lines of several nodes and
// of the editor never interleave or cut each other. Formatting and writing only; what
// is logged, and how a failure is shown, is the caller's business.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace formats {

constexpr std::string_view kLogFileName = "minvault.log";
// The longest a writer waits for another writer's lock before it gives the line up.
constexpr uint32_t kLogLockWait_ms = 2000;
constexpr uint32_t kLogLockRetry_ms = 10;

// The local date and time of a line.
struct LogStamp {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

struct BeforeAfter {
  int32_t before = 0;
  int32_t after = 0;
};

struct LogEntry {
  std::string node;  // the node number, or the program's name for the editor
  std::string user;  // raw; escaped when the line is formatted
  std::string event;
  int32_t amount = 0;
  BeforeAfter bank;
  std::optional<BeforeAfter> node_time;  // nullopt: written as "-"
  // What the door's hand-back files tell the host after a move; nullopt: no field.
  std::optional<std::string> handback;
  // The pid of the door that holds the node a door was refused; nullopt: no field.
  std::optional<int32_t> holder;
  // What the door told the sysop when it ended on an error; nullopt: no field.
  std::optional<std::string> message;
};

// The name as it goes between the quotes: '"' and '\' get a backslash, every byte
// below 32 and from 127 up becomes \xHH, so no name can end the line or the field.
std::string EscapeLogName(std::string_view name);
// A field without quotes (node, event, hand-back): every blank, control byte, byte
// from 127 up, '"' and '\' becomes \xHH, so no field can end the line or forge another.
std::string EscapeLogWord(std::string_view word);

// The whole line, newline included, every field escaped:
// YYYY-MM-DD HH:MM:SS node=N user="NAME" event=E amount=A bank=B->B nodetime=T->T
// followed by " handback=H" when the entry has one, " holder=P" when it has one, and
// " message="TEXT"" (escaped as the name is) when it has a message.
std::string FormatLogLine(const LogEntry& entry, const LogStamp& stamp);

// Now: the time of day from platform::clock::GetClock() (so a test's fake clock stands in),
// the date from the host. Near midnight the two may straddle it; the date is then
// moved to the day the time of day belongs to.
LogStamp CurrentLogStamp();

enum class LogWriteResult {
  kWritten,
  kOpenFailed,      // the file could not be opened or created
  kNotRegularFile,  // the name stands for a directory, a device or a pipe
  kLockTimedOut,    // another writer held the lock for the whole wait
  kLockFailed,
  kWriteFailed,     // nothing of the line stays in the file
};

// A short text for the sysop ("lock timed out", ...).
std::string_view LogWriteResultText(LogWriteResult result);

// Appends line (already complete, newline included) to the file at host_path with one
// write while holding an exclusive lock on the whole file, waiting at most
// lock_wait_ms for it. A write that goes in part is cut back off, so the file only
// ever holds whole lines.
LogWriteResult AppendLogLine(const std::string& host_path, std::string_view line,
                             uint32_t lock_wait_ms = kLogLockWait_ms);

// Stamps the entry with CurrentLogStamp once the lock is held, then appends its line
// as AppendLogLine does: the time stamps in the file thus never go backwards, however
// long a writer waited for the lock.
LogWriteResult AppendLogEntry(const std::string& host_path, const LogEntry& entry,
                              uint32_t lock_wait_ms = kLogLockWait_ms);

}  // namespace formats
