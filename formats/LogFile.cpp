// Formatting and appending the lines of minvault.log (see LogFile.h). The lock
// on the whole file follows the one lock rule (platform/lock/FileLock.h); closing the
// file releases it under either kind.
#include "formats/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <functional>
#include <utility>

#include "platform/clock/Clock.h"
#include "platform/dos/HostOpen.h"
#include "platform/file/FileCalls.h"
#include "platform/file/WriteAll.h"
#include "platform/lock/FileLock.h"

namespace formats {

namespace {

enum class LockAttempt { kTaken, kBusy, kFailed };

LockAttempt TryLock(int fd) {
  // The whole file, however far it grows.
  const int error =
      platform::lock::LockRange(fd, platform::lock::LockRuleFor(fd), 0, 0,
                                platform::lock::LockMode::kExclusive, platform::lock::LockWait::kTry);
  if (error == 0) return LockAttempt::kTaken;
  return error == EAGAIN || error == EACCES ? LockAttempt::kBusy : LockAttempt::kFailed;
}

LogWriteResult Lock(int fd, uint32_t lock_wait_ms) {
  const uint32_t retries = lock_wait_ms / kLogLockRetry_ms;
  for (uint32_t attempt = 0;; ++attempt) {
    switch (TryLock(fd)) {
      case LockAttempt::kTaken:
        return LogWriteResult::kWritten;
      case LockAttempt::kFailed:
        return LogWriteResult::kLockFailed;
      case LockAttempt::kBusy:
        break;
    }
    if (attempt >= retries) return LogWriteResult::kLockTimedOut;
    platform::clock::GetClock().Delay(kLogLockRetry_ms);
  }
}

void AppendHex(std::string& out, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0x0F];
}

std::string Pair(const BeforeAfter& values) {
  return std::to_string(values.before) + "->" + std::to_string(values.after);
}

}  // namespace

std::string EscapeLogName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 32 || byte >= 127) {
      AppendHex(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::string EscapeLogWord(std::string_view word) {
  std::string out;
  out.reserve(word.size());
  for (const char c : word) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 32 || byte >= 127 || c == '"' || c == '\\') {
      AppendHex(out, byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::string FormatLogLine(const LogEntry& entry, const LogStamp& stamp) {
  char when[32];
  std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", stamp.year, stamp.month, stamp.day,
                stamp.hour, stamp.minute, stamp.second);
  std::string line = when;
  line += " node=" + EscapeLogWord(entry.node);
  line += " user=\"" + EscapeLogName(entry.user) + "\"";
  line += " event=" + EscapeLogWord(entry.event);
  line += " amount=" + std::to_string(entry.amount);
  line += " bank=" + Pair(entry.bank);
  line += " nodetime=" + (entry.node_time ? Pair(*entry.node_time) : std::string("-"));
  if (entry.handback) line += " handback=" + EscapeLogWord(*entry.handback);
  if (entry.holder) line += " holder=" + std::to_string(*entry.holder);
  if (entry.message) line += " message=\"" + EscapeLogName(*entry.message) + "\"";
  line += '\n';
  return line;
}

LogStamp CurrentLogStamp() {
  const platform::clock::TimeOfDay now = platform::clock::GetClock().Now();
  const std::time_t host_now = std::time(nullptr);
  std::tm date {};
  if (::localtime_r(&host_now, &date) == nullptr) date = std::tm{};
  // The clock said late evening but the host has passed midnight (or the other way
  // round): the time of day belongs to the day before (or after).
  if (now.hour == 23 && date.tm_hour == 0) {
    date.tm_mday -= 1;
  } else if (now.hour == 0 && date.tm_hour == 23) {
    date.tm_mday += 1;
  }
  date.tm_hour = 12;  // noon: no daylight-saving change can move the day
  date.tm_isdst = -1;
  std::mktime(&date);
  return LogStamp{date.tm_year + 1900, date.tm_mon + 1, date.tm_mday, now.hour, now.minute, now.second};
}

std::string_view LogWriteResultText(LogWriteResult result) {
  switch (result) {
    case LogWriteResult::kWritten: return "written";
    case LogWriteResult::kOpenFailed: return "cannot open the file";
    case LogWriteResult::kNotRegularFile: return "not a regular file";
    case LogWriteResult::kLockTimedOut: return "lock timed out";
    case LogWriteResult::kLockFailed: return "cannot lock the file";
    case LogWriteResult::kWriteFailed: return "write failed";
  }
  return "unknown failure";
}

namespace {

LogWriteResult AppendUnderLock(const std::string& host_path, uint32_t lock_wait_ms,
                               const std::function<std::string()>& make_line) {
  // A regular file only, so a pipe put in the log's place cannot hold the door in
  // open(); and never appended to through a link someone else planted.
  platform::dos::HostOpenResult opened =
      platform::dos::OpenHostFile(host_path, O_WRONLY | O_APPEND | O_CREAT, 0660,
                                  platform::dos::LinkPolicy::kTrustedOnly);
  if (opened.error == platform::dos::HostOpenError::kNotRegular) return LogWriteResult::kNotRegularFile;
  if (!opened.Ok()) return LogWriteResult::kOpenFailed;
  const platform::file::UniqueFd file = std::move(opened.fd);
  struct stat info {};

  const LogWriteResult locked = Lock(file.Get(), lock_wait_ms);
  if (locked != LogWriteResult::kWritten) return locked;

  // Under the lock the end of the file is where this line starts.
  if (!platform::file::Status(file.Get(), info)) return LogWriteResult::kWriteFailed;
  const off_t line_start = info.st_size;
  const std::string line = make_line();
  if (platform::file::WriteAll(file.Get(), line)) return LogWriteResult::kWritten;
  // A full disk took part of the line: take it back so no cut line stays behind.
  static_cast<void>(platform::file::Truncate(file.Get(), line_start));
  return LogWriteResult::kWriteFailed;
}

}  // namespace

LogWriteResult AppendLogLine(const std::string& host_path, std::string_view line, uint32_t lock_wait_ms) {
  return AppendUnderLock(host_path, lock_wait_ms, [line] { return std::string(line); });
}

LogWriteResult AppendLogEntry(const std::string& host_path, const LogEntry& entry, uint32_t lock_wait_ms) {
  return AppendUnderLock(host_path, lock_wait_ms, [&entry] { return FormatLogLine(entry, CurrentLogStamp()); });
}

}  // namespace formats
