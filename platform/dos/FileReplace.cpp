// Whole-file rewrites for files the host reads back (see FileReplace.h).
#include "platform/dos/FileReplace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/dos/HostOpen.h"
#include "platform/dos/TrustedLinks.h"
#include "platform/file/FileCalls.h"
#include "platform/file/UniqueFd.h"
#include "platform/file/WriteAll.h"

namespace platform::dos {
namespace {

// A temporary file is named ".<name>.XXXXXX" (the pattern of mkostemp) beside its file.
constexpr std::size_t kTempSuffixLength = 6;

std::string BaseOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TempPrefix(const std::string& target) { return "." + BaseOf(target) + "."; }

bool Flush(int fd) {
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

// Closes explicitly, since a failed close may mean lost data.
bool CloseChecked(file::UniqueFd& fd) { return fd.Close(); }

// Makes the rename itself durable. Some file systems refuse to sync a directory; the
// data is flushed and in place then, so that is no failure.
void SyncDirectory(const std::string& directory) {
  const file::UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Valid()) return;
  static_cast<void>(::fsync(fd.Get()));
}

// Rewrites the file where it is: written over from the start, then cut to the new
// length, so the file is never empty meanwhile, then flushed.
ReplaceResult RewriteInPlace(const std::string& target, std::string_view bytes) {
  HostOpenResult opened = OpenHostFile(target, O_WRONLY, 0, LinkPolicy::kTrustedOnly);
  if (opened.error == HostOpenError::kUntrustedLink) return ReplaceResult::kRefusedLink;
  if (!opened.Ok()) return ReplaceResult::kCreateFailed;
  if (!file::WriteAll(opened.fd.Get(), bytes) || ::ftruncate(opened.fd.Get(), static_cast<off_t>(bytes.size())) != 0 ||
      !Flush(opened.fd.Get())) {
    return ReplaceResult::kWriteFailed;
  }
  return CloseChecked(opened.fd) ? ReplaceResult::kWritten : ReplaceResult::kCloseFailed;
}

enum class TempOutcome { kReady, kFallBackInPlace, kFailed };

// Gives the temporary file the old file's owner and mode. A new file that cannot
// keep the owner (we are not root) would take the file away from its owner, so the
// old file is rewritten in place instead.
TempOutcome MatchIdentity(int fd, const struct stat* old) {
  const mode_t mode = old != nullptr ? (old->st_mode & 07777) : 0644;
  if (old != nullptr) {
    struct stat now {};
    if (::fstat(fd, &now) != 0) return TempOutcome::kFailed;
    if ((now.st_uid != old->st_uid || now.st_gid != old->st_gid) && ::fchown(fd, old->st_uid, old->st_gid) != 0) {
      return TempOutcome::kFallBackInPlace;
    }
  }
  // After the owner: a change of owner clears the set-id bits.
  return ::fchmod(fd, mode) == 0 ? TempOutcome::kReady : TempOutcome::kFailed;
}

}  // namespace

namespace {

constexpr std::string_view kStagedInfix = ".mvstage.";

// What a new file beside target came to: made (its descriptor and name), not
// possible there so target is to be rewritten in place, or failed.
struct NewFile {
  TempOutcome outcome = TempOutcome::kFailed;
  file::UniqueFd fd;
  std::string path;
};

// Makes the new file under a fixed name (exclusive) or, for an empty name, under a
// fresh mkostemp name beside target.
NewFile MakeNewFile(const std::string& target, const std::string& fixed_name, bool exists) {
  NewFile made;
  if (fixed_name.empty()) {
    std::string name = file::DirectoryOf(target) + "/" + TempPrefix(target) + std::string(kTempSuffixLength, 'X');
    std::vector<char> temp_template(name.begin(), name.end());
    temp_template.push_back('\0');
    made.fd = file::UniqueFd(::mkostemp(temp_template.data(), O_CLOEXEC));
    made.path = temp_template.data();
  } else {
    made.fd = file::UniqueFd(::open(fixed_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    made.path = fixed_name;
  }
  if (made.fd.Valid()) {
    made.outcome = TempOutcome::kReady;
  } else if (exists && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    // No new file can be made beside it, but the file itself may well be writable.
    made.outcome = TempOutcome::kFallBackInPlace;
  }
  return made;
}

// The bytes in a new file beside target, flushed, with the old file's owner and mode.
// kWritten with in_place false and the new file's name in made_path; in_place true
// when a rename would break target (nothing made then).
ReplaceResult Stage(const std::string& target, const std::string& fixed_name, std::string_view bytes, bool& in_place,
                    std::string& made_path) {
  in_place = false;
  struct stat old {};
  const bool exists = ::lstat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return ReplaceResult::kCreateFailed;
  if (exists && S_ISLNK(old.st_mode)) return ReplaceResult::kRefusedLink;  // planted since the resolution
  if (exists && !S_ISREG(old.st_mode)) return ReplaceResult::kCreateFailed;
  // A rename would leave the file's other names with the old contents.
  if (exists && old.st_nlink > 1) {
    in_place = true;
    return ReplaceResult::kWritten;
  }
  NewFile made = MakeNewFile(target, fixed_name, exists);
  if (made.outcome == TempOutcome::kFallBackInPlace) in_place = true;
  if (made.outcome != TempOutcome::kReady) return in_place ? ReplaceResult::kWritten : ReplaceResult::kCreateFailed;

  ReplaceResult result = ReplaceResult::kWritten;
  switch (MatchIdentity(made.fd.Get(), exists ? &old : nullptr)) {
    case TempOutcome::kReady:
      break;
    case TempOutcome::kFallBackInPlace:
      made.fd.Reset();
      ::unlink(made.path.c_str());
      in_place = true;
      return ReplaceResult::kWritten;
    case TempOutcome::kFailed:
      result = ReplaceResult::kCreateFailed;
      break;
  }
  // Synced: the new bytes are on disk before a rename can put them in place.
  if (result == ReplaceResult::kWritten && (!file::WriteAll(made.fd.Get(), bytes) || !Flush(made.fd.Get()))) {
    result = ReplaceResult::kWriteFailed;
  }
  if (!CloseChecked(made.fd) && result == ReplaceResult::kWritten) result = ReplaceResult::kCloseFailed;
  if (result != ReplaceResult::kWritten) {
    ::unlink(made.path.c_str());  // the old file stays as it was
    return result;
  }
  made_path = made.path;
  return result;
}

// Directories of renames whose flush waits for the journal (DeferDirectoryFlushes).
bool defer_directory_flushes = false;
std::vector<std::string> deferred_directories;

// The rename that puts a staged file in place, made durable: on disk before the
// caller goes on (a journal clears its note only once every file is in place), or,
// while flushes are deferred, once the journal flushes the directory.
ReplaceResult RenameInPlace(const std::string& staged, const std::string& target, bool may_defer) {
  if (::rename(staged.c_str(), target.c_str()) != 0) return ReplaceResult::kCreateFailed;
  const std::string directory = file::DirectoryOf(target);
  if (may_defer && defer_directory_flushes) {
    if (std::find(deferred_directories.begin(), deferred_directories.end(), directory) ==
        deferred_directories.end()) {
      deferred_directories.push_back(directory);
    }
  } else {
    SyncDirectory(directory);
  }
  return ReplaceResult::kWritten;
}

}  // namespace

ReplaceResult ReplaceTarget(const std::string& host_path, std::string& target) {
  const ResolvedPath resolved = ResolveTrustedPath(host_path);
  if (resolved.result == LinkResolution::kUntrustedLink) return ReplaceResult::kRefusedLink;
  if (resolved.result != LinkResolution::kResolved) return ReplaceResult::kCreateFailed;
  target = resolved.path;
  return ReplaceResult::kWritten;
}

std::string StagedPath(const std::string& target, std::string_view token) {
  return file::DirectoryOf(target) + "/." + BaseOf(target) + std::string(kStagedInfix) + std::string(token);
}

ReplaceResult StageReplacement(const std::string& target, std::string_view token, std::string_view bytes,
                               bool& in_place) {
  std::string made;
  return Stage(target, StagedPath(target, token), bytes, in_place, made);
}

ReplaceResult PutStagedInPlace(const std::string& target, std::string_view token, std::string_view bytes,
                               bool in_place) {
  if (in_place) return RewriteInPlace(target, bytes);
  return RenameInPlace(StagedPath(target, token), target, true);
}

void DeferDirectoryFlushes() { defer_directory_flushes = true; }

std::vector<std::string> TakeDeferredDirectories() {
  defer_directory_flushes = false;
  std::vector<std::string> directories;
  directories.swap(deferred_directories);
  return directories;
}

void FlushDirectories(const std::vector<std::string>& directories) {
  for (const std::string& directory : directories) SyncDirectory(directory);
}

ReplaceResult ReplaceFileContents(const std::string& host_path, std::string_view bytes) {
  std::string target;
  const ReplaceResult resolved = ReplaceTarget(host_path, target);
  if (resolved != ReplaceResult::kWritten) return resolved;
  bool in_place = false;
  std::string temp_name;
  const ReplaceResult staged = Stage(target, {}, bytes, in_place, temp_name);
  if (staged != ReplaceResult::kWritten) return staged;
  if (in_place) return RewriteInPlace(target, bytes);
  const ReplaceResult put = RenameInPlace(temp_name, target, false);
  if (put != ReplaceResult::kWritten) ::unlink(temp_name.c_str());  // the old file stays as it was
  return put;
}

void RemoveReplaceLeftovers(const std::string& host_path) {
  const ResolvedPath resolved = ResolveTrustedPath(host_path);
  if (resolved.result != LinkResolution::kResolved) return;
  const std::string prefix = TempPrefix(resolved.path);
  DIR* dir = ::opendir(file::DirectoryOf(resolved.path).c_str());
  if (dir == nullptr) return;  // nothing to tidy is no failure
  while (const dirent* entry = ::readdir(dir)) {
    const std::size_t length = std::strlen(entry->d_name);
    if (length != prefix.size() + kTempSuffixLength) continue;
    if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    ::unlinkat(::dirfd(dir), entry->d_name, 0);  // a file gone meanwhile is as good
  }
  ::closedir(dir);
}

}  // namespace platform::dos
