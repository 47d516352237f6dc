// Whole-file reads and atomic replacements of the small files that tell a host BBS
// the caller's time (doors.tmp, MODUSER.DAT, DOOR.SYS, the result file), and in-place
// writes of a field in a host's record file (WWIV's user.lst). Both the door and the
// bank editor's recovery write them, so this depends on nothing but the host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/ConflictWait.h"

namespace store {

// The whole file; nullopt when it does not exist or cannot be read.
std::optional<std::string> ReadBbsFile(const std::string& host_path);

// True when the file does not exist (as opposed to existing and being unreadable).
bool BbsFileMissing(const std::string& host_path);

// Replaces the file with bytes the way the file layer replaces what a host reads
// back (atomically, keeping the host's links); false on any failure.
bool ReplaceBbsFile(const std::string& host_path, std::string_view bytes);

// Removes the file; true when it is gone afterwards.
bool RemoveBbsFile(const std::string& host_path);

// Bytes inside a host's record file that the host itself reads and writes under
// flock(2) LOCK_EX on the whole file (WWIV's user.lst): read or written in place
// under that lock, held for the one read or write only. The host's hold is waited out
// like another node's hold on the bank (ConflictWait: bounded; notice, when
// given, is called once when a wait lasts long enough to be worth telling).
enum class BbsRangeResult {
  kDone,
  kLockTimedOut,  // the host held the file for the whole wait
  kMismatch,      // the guard's bytes were not there (write), or the file is too short
  kFailed,        // open, read, write or flush failed
};

// Bytes that must stand at offset for a write to go ahead (the record's owner).
struct BbsRangeGuard {
  int64_t offset = 0;
  std::string bytes;
};

BbsRangeResult ReadBbsRange(const std::string& host_path, int64_t offset, std::size_t length, std::string& bytes,
                              const WaitNotice* notice = nullptr);
// Writes bytes at offset and flushes them, when the guard (if any) holds.
BbsRangeResult WriteBbsRange(const std::string& host_path, int64_t offset, std::string_view bytes,
                               const std::optional<BbsRangeGuard>& guard = std::nullopt,
                               const WaitNotice* notice = nullptr);

}  // namespace store
