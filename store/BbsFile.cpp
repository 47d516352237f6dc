// Whole-file reads and atomic replacements (see HostFile.h).
#include "store/BbsFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos/FileReplace.h"
#include "platform/dos/HostOpen.h"
#include "platform/dos/UniqueFd.h"
#include "platform/dos/WriteAll.h"

namespace store {

namespace {

std::string DirectoryOf(const std::string& host_path) {
  const std::string::size_type slash = host_path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host_path.substr(0, slash);
}

void SyncDirectory(const std::string& directory) {
  const platform::UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Valid()) return;  // some file systems refuse; the data is flushed already
  static_cast<void>(::fsync(fd.Get()));
}

// Takes flock LOCK_EX on the whole file, waiting out the host's hold within the bound.
BbsRangeResult LockWholeFile(int fd, const WaitNotice* notice) {
  ConflictWait wait(notice);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return BbsRangeResult::kDone;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return BbsRangeResult::kFailed;
    if (!wait.Pause()) return BbsRangeResult::kLockTimedOut;
  }
}

bool ReadAt(int fd, int64_t offset, std::size_t length, std::string& bytes) {
  bytes.assign(length, '\0');
  for (std::size_t done = 0; done < length;) {
    const ssize_t n = ::pread(fd, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The file's size, so a read past its end counts as a mismatch, not a failure.
bool Reaches(int fd, int64_t end) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && info.st_size >= end;
}

}  // namespace

BbsRangeResult ReadBbsRange(const std::string& host_path, int64_t offset, std::size_t length, std::string& bytes,
                              const WaitNotice* notice) {
  if (offset < 0) return BbsRangeResult::kMismatch;
  const platform::dos::HostOpenResult file =
      platform::dos::OpenHostFile(host_path, O_RDONLY, 0, platform::dos::LinkPolicy::kFollowAny);
  if (!file.Ok()) return BbsRangeResult::kFailed;
  const BbsRangeResult locked = LockWholeFile(file.fd.Get(), notice);
  if (locked != BbsRangeResult::kDone) return locked;
  if (!Reaches(file.fd.Get(), offset + static_cast<int64_t>(length))) return BbsRangeResult::kMismatch;
  // The lock goes with the descriptor, when this returns.
  return ReadAt(file.fd.Get(), offset, length, bytes) ? BbsRangeResult::kDone : BbsRangeResult::kFailed;
}

BbsRangeResult WriteBbsRange(const std::string& host_path, int64_t offset, std::string_view bytes,
                               const std::optional<BbsRangeGuard>& guard, const WaitNotice* notice) {
  if (offset < 0) return BbsRangeResult::kMismatch;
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
    if (!Reaches(fd, guard->offset + static_cast<int64_t>(guard->bytes.size()))) return BbsRangeResult::kMismatch;
    if (!ReadAt(fd, guard->offset, guard->bytes.size(), found)) return BbsRangeResult::kFailed;
    if (found != guard->bytes) return BbsRangeResult::kMismatch;
  }
  if (!platform::WriteAllAt(fd, bytes, offset) || ::fdatasync(fd) != 0) return BbsRangeResult::kFailed;
  return BbsRangeResult::kDone;
}

std::optional<std::string> ReadBbsFile(const std::string& host_path) {
  platform::UniqueFd file(::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.Get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

bool BbsFileMissing(const std::string& host_path) {
  struct stat info {};
  return ::lstat(host_path.c_str(), &info) != 0 && errno == ENOENT;
}

bool ReplaceBbsFile(const std::string& host_path, std::string_view bytes) {
  return platform::dos::ReplaceFileContents(host_path, bytes) == platform::dos::ReplaceResult::kWritten;
}

bool RemoveBbsFile(const std::string& host_path) {
  if (::unlink(host_path.c_str()) == 0 || errno == ENOENT) {
    SyncDirectory(DirectoryOf(host_path));
    return true;
  }
  return false;
}

}  // namespace store
