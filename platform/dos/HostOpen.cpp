// Regular-file opens (see HostOpen.h). Links are refused during the open itself
// (openat2 with RESOLVE_NO_SYMLINKS on the resolved path), so a link planted between
// the resolution and the open is refused too rather than followed.
#include "platform/dos/HostOpen.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos/DosPath.h"
#include "platform/dos/TrustedLinks.h"
#include "platform/file/FileCalls.h"

namespace platform::dos {
namespace {

// A resolution that a link swapped in meanwhile spoils is tried again this often.
constexpr int kResolveAttempts = 3;

int OpenNoLinks(const std::string& path, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_NO_SYMLINKS;
  long fd;
  do {
    fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
  // Kernels before openat2: the last part at least is never a link.
  int plain;
  do {
    plain = ::open(path.c_str(), flags | O_NOFOLLOW, mode);
  } while (plain < 0 && errno == EINTR);
  return plain;
}

int OpenFollowing(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

HostOpenResult Fail(HostOpenError error, int error_number = 0) {
  HostOpenResult result;
  result.error = error;
  result.error_number = error_number;
  return result;
}

// Checks the open descriptor, makes it blocking again and applies a deferred cut.
HostOpenResult Finish(int fd, bool truncate) {
  HostOpenResult result;
  result.fd = file::UniqueFd(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return Fail(HostOpenError::kSystem, errno);
  if (!S_ISREG(info.st_mode)) return Fail(HostOpenError::kNotRegular);
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return Fail(HostOpenError::kSystem, errno);
  if (truncate && ::ftruncate(fd, 0) != 0) return Fail(HostOpenError::kSystem, errno);
  result.error = HostOpenError::kNone;
  return result;
}

}  // namespace

bool IsNonRegularFile(const std::string& host_path) {
  struct stat info {};
  return ::stat(host_path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

HostOpenResult OpenHostFile(const std::string& host_path, int flags, mode_t mode, LinkPolicy policy) {
  const bool truncate = (flags & O_TRUNC) != 0;
  const int open_flags = (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

  if (policy == LinkPolicy::kFollowAny) {
    // A device is not even opened: opening some has effects of its own.
    if (IsNonRegularFile(host_path)) return Fail(HostOpenError::kNotRegular);
    const int fd = OpenFollowing(host_path, open_flags, mode);
    if (fd < 0) return Fail(errno == ENXIO ? HostOpenError::kNotRegular : HostOpenError::kSystem, errno);
    return Finish(fd, truncate);
  }

  for (int attempt = 0; attempt < kResolveAttempts; ++attempt) {
    const ResolvedPath resolved = ResolveTrustedPath(host_path);
    if (resolved.result == LinkResolution::kUntrustedLink) return Fail(HostOpenError::kUntrustedLink);
    if (resolved.result == LinkResolution::kFailed) return Fail(HostOpenError::kSystem, resolved.error);
    if (IsNonRegularFile(resolved.path)) return Fail(HostOpenError::kNotRegular);
    const int fd = OpenNoLinks(resolved.path, open_flags, mode);
    if (fd >= 0) return Finish(fd, truncate);
    if (errno == ENXIO) return Fail(HostOpenError::kNotRegular, errno);
    if (errno != ELOOP) return Fail(HostOpenError::kSystem, errno);
  }
  // Links keep appearing on the way: whoever plants them is not to be trusted.
  return Fail(HostOpenError::kUntrustedLink);
}

std::string HostOpenProblem(const HostOpenResult& result) {
  switch (result.error) {
    case HostOpenError::kNone: return "";
    case HostOpenError::kNotRegular: return "not a regular file";
    case HostOpenError::kUntrustedLink: return "a link that is not trusted";
    case HostOpenError::kSystem: break;
  }
  return std::strerror(result.error_number);
}

bool HostFileReadable(std::string_view dos_name, std::string& problem) {
  const HostOpenResult opened = OpenHostFile(HostPath(dos_name), O_RDONLY, 0, LinkPolicy::kFollowAny);
  if (opened.Ok()) return true;
  problem = HostOpenProblem(opened);
  return false;
}

bool HostFileMissing(std::string_view dos_name) { return file::Missing(HostPath(dos_name)); }

namespace {

// The directory part of a host path; for a bare name the current directory, in full,
// since the sysop wrote no directory to recognise.
std::string DirectoryOf(const std::string& host_path) {
  const std::size_t slash = host_path.find_last_of('/');
  if (slash == std::string::npos) {
    char here[4096];
    return ::getcwd(here, sizeof here) != nullptr ? std::string(here) : std::string(".");
  }
  if (slash == 0) return "/";
  return host_path.substr(0, slash);
}

bool Accessible(const std::string& path, int how, std::string& problem) {
  if (::faccessat(AT_FDCWD, path.c_str(), how, AT_EACCESS) == 0) return true;
  problem = DisplayPath(path) + ": " + std::strerror(errno);
  return false;
}

}  // namespace

bool HostFileWritable(std::string_view dos_name, std::string& problem) {
  const std::string host_path = HostPath(dos_name);
  struct stat info {};
  if (::stat(host_path.c_str(), &info) == 0) return Accessible(host_path, R_OK | W_OK, problem);
  return Accessible(DirectoryOf(host_path), W_OK | X_OK, problem);
}

std::string DisplayPath(std::string_view host_path) {
  std::string shown;
  shown.reserve(host_path.size());
  for (const char c : host_path) {
    if (c == '/' && !shown.empty() && shown.back() == '/') continue;
    shown.push_back(c);
  }
  return shown;
}

}  // namespace platform::dos
