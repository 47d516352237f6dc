// Whole-file reads and atomic replacements (see BbsFile.h).
#include "store/BbsFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/dos/FileReplace.h"
#include "platform/dos/HostOpen.h"
#include "platform/file/FileCalls.h"
#include "platform/file/UniqueFd.h"
#include "platform/file/WriteAll.h"
#include "platform/lock/FileLock.h"

namespace store {

namespace {

// Takes flock LOCK_EX on the whole file, waiting out the BBS's hold within the bound.
BbsRangeResult LockWholeFile(int fd, const WaitNotice* notice) {
  // One wait object serves all the tries, so the time bound covers the whole wait and does not
  // start anew with each try.
  ConflictWait wait(notice);
  for (;;) {
    const int error = platform::lock::LockWholeFile(fd, platform::lock::LockMode::kExclusive,
                                                    platform::lock::LockWait::kTry);
    if (error == 0) return BbsRangeResult::kDone;
    // Only EWOULDBLOCK means that another holder has the lock; any other error would not pass by
    // waiting.
    if (error != EWOULDBLOCK) return BbsRangeResult::kFailed;
    if (!wait.Pause()) return BbsRangeResult::kLockTimedOut;
  }
}

bool ReadAt(int fd, int64_t offset, std::size_t length, std::string& bytes) {
  // The buffer takes its full length before the read, so after a failed read its contents must not
  // be used.
  bytes.assign(length, '\0');
  return platform::file::ReadExactlyAt(fd, bytes.data(), length, offset);
}

// The file's size, so a read past its end counts as a mismatch, not a failure.
bool Reaches(int fd, int64_t end) {
  struct stat info {};
  return platform::file::Status(fd, info) && info.st_size >= end;
}

}  // namespace

// Reads exactly length bytes under the whole-file lock or reports why not; bytes is left unchanged
// unless the range lies within the file.
BbsRangeResult ReadBbsRange(const std::string& host_path, int64_t offset, std::size_t length, std::string& bytes,
                              const WaitNotice* notice) {
  if (offset < 0) return BbsRangeResult::kMismatch;
  const platform::dos::HostOpenResult file =
      platform::dos::OpenHostFile(host_path, O_RDONLY, 0, platform::dos::LinkPolicy::kFollowAny);
  if (!file.Ok()) return BbsRangeResult::kFailed;
  const BbsRangeResult locked = LockWholeFile(file.fd.Get(), notice);
  if (locked != BbsRangeResult::kDone) return locked;
  // The size is checked after the lock is taken, so a writer that honours the lock cannot change
  // it before the read. Offset 100 with length 28 needs a file of at least 128 bytes.
  if (!Reaches(file.fd.Get(), offset + static_cast<int64_t>(length))) return BbsRangeResult::kMismatch;
  // The lock goes with the descriptor, when this returns.
  return ReadAt(file.fd.Get(), offset, length, bytes) ? BbsRangeResult::kDone : BbsRangeResult::kFailed;
}

// Overwrites a range in place, optionally only if the guard's bytes still stand in the file. The
// check and the write share one lock, so no other process that takes this lock can slip in
// between.
BbsRangeResult WriteBbsRange(const std::string& host_path, int64_t offset, std::string_view bytes,
                               const std::optional<BbsRangeGuard>& guard, const WaitNotice* notice) {
  if (offset < 0) return BbsRangeResult::kMismatch;
  // Opened for reading as well as writing, because the guard is compared through the same
  // descriptor.
  const platform::dos::HostOpenResult file =
      platform::dos::OpenHostFile(host_path, O_RDWR, 0, platform::dos::LinkPolicy::kTrustedOnly);
  if (!file.Ok()) return BbsRangeResult::kFailed;
  const int fd = file.fd.Get();
  const BbsRangeResult locked = LockWholeFile(fd, notice);
  if (locked != BbsRangeResult::kDone) return locked;
  // Only bytes that are there already are rewritten: the file never grows.
  if (!Reaches(fd, offset + static_cast<int64_t>(bytes.size()))) return BbsRangeResult::kMismatch;
  if (guard) {
    std::string found;
    // A file too short to hold the guard counts as changed, while a read error below is a failure.
    if (!Reaches(fd, guard->offset + static_cast<int64_t>(guard->bytes.size()))) return BbsRangeResult::kMismatch;
    if (!ReadAt(fd, guard->offset, guard->bytes.size(), found)) return BbsRangeResult::kFailed;
    if (found != guard->bytes) return BbsRangeResult::kMismatch;
  }
  // Success is reported only once the data is synced, still under the lock. After kFailed here the
  // range may already be partly or wholly rewritten.
  if (!platform::file::WriteAllAt(fd, bytes, offset) || !platform::file::SyncData(fd))
    return BbsRangeResult::kFailed;
  return BbsRangeResult::kDone;
}

// Takes no lock, unlike the range calls. An empty result does not tell a missing file from an
// unreadable one.
std::optional<std::string> ReadBbsFile(const std::string& host_path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the S_ISREG test then turns
  // such a file away.
  const platform::file::UniqueFd fd = platform::file::Open(host_path, O_RDONLY | O_NONBLOCK);
  if (!fd.Valid()) return std::nullopt;
  struct stat info {};
  if (!platform::file::Status(fd.Get(), info) || !S_ISREG(info.st_mode)) return std::nullopt;
  return platform::file::ReadToEnd(fd.Get(), 0);
}

bool BbsFileMissing(const std::string& host_path) { return platform::file::Missing(host_path); }

bool ReplaceBbsFile(const std::string& host_path, std::string_view bytes) {
  // Every outcome other than kWritten is reported as false.
  return platform::dos::ReplaceFileContents(host_path, bytes) == platform::dos::ReplaceResult::kWritten;
}

bool RemoveBbsFile(const std::string& host_path) {
  // A file that is already gone counts as removed. errno is tested straight after the failed call,
  // before anything else can change it.
  if (platform::file::Remove(host_path) || errno == ENOENT) {
    // Syncing the directory is what makes the removal of the name last through a crash.
    platform::file::SyncDirectory(platform::file::DirectoryOf(host_path));
    return true;
  }
  return false;
}

}  // namespace store
