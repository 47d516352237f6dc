// Whole-file reads and atomic replacements (see HostFile.h).
#include "journal/HostFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos/FileReplace.h"
#include "platform/dos/UniqueFd.h"

namespace journal {

namespace {

// Reads, replaces and removes whole files by path, reporting failure through the return value
// alone. Replacement is left to the file layer, while removal also flushes the parent directory,
// whose path is cut from the file's own.
std::string DirectoryOf(const std::string& host_path) {
  const std::string::size_type slash = host_path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/a" the slash is at 0, and cutting there would leave an empty path.
  if (slash == 0) return "/";
  return host_path.substr(0, slash);
}

void SyncDirectory(const std::string& directory) {
  const platform::UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Valid()) return;  // some file systems refuse; the data is flushed already
  static_cast<void>(::fsync(fd.Get()));
}

}  // namespace

std::optional<std::string> ReadHostFile(const std::string& host_path) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer before the regular-file check below
  // could refuse it.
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

bool HostFileMissing(const std::string& host_path) {
  struct stat info {};
  // lstat does not follow links, so a dangling link counts as present.
  return ::lstat(host_path.c_str(), &info) != 0 && errno == ENOENT;
}

bool ReplaceHostFile(const std::string& host_path, std::string_view bytes) {
  return platform::dos::ReplaceFileContents(host_path, bytes) == platform::dos::ReplaceResult::kWritten;
}

bool RemoveHostFile(const std::string& host_path) {
  // A file already absent counts as removed; the flush makes the removal last through a crash.
  if (::unlink(host_path.c_str()) == 0 || errno == ENOENT) {
    SyncDirectory(DirectoryOf(host_path));
    return true;
  }
  return false;
}

}  // namespace journal
