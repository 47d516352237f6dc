// Regular-file opens (see HostOpen.h). Links are refused during the open itself
// (openat2 with RESOLVE_NO_SYMLINKS), so a link planted between a look at the path and
// the open is refused too rather than followed.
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

// The open with no symbolic link anywhere on the way; ENOSYS on kernels before openat2.
int OpenNoLinksAtAll(const std::string& path, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_NO_SYMLINKS;
  long fd;
  do {
    fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  return static_cast<int>(fd);
}

int OpenNoLinks(const std::string& path, int flags, mode_t mode) {
  const int fd = OpenNoLinksAtAll(path, flags, mode);
  if (fd >= 0 || errno != ENOSYS) return fd;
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
// open_flags are the flags it was opened with: of them the status flags are all the
// descriptor has, so they are set again without O_NONBLOCK with no need to read them.
HostOpenResult Finish(int fd, int open_flags, bool truncate) {
  HostOpenResult result;
  result.fd = file::UniqueFd(fd);
  if (::fstat(fd, &result.status) != 0) return Fail(HostOpenError::kSystem, errno);
  if (!S_ISREG(result.status.st_mode)) return Fail(HostOpenError::kNotRegular);
  if (::fcntl(fd, F_SETFL, open_flags & ~O_NONBLOCK) != 0) return Fail(HostOpenError::kSystem, errno);
  if (truncate && ::ftruncate(fd, 0) != 0) return Fail(HostOpenError::kSystem, errno);
  result.error = HostOpenError::kNone;
  return result;
}

// What stands at a path before it is opened, from the lookup when it looked, else
// from a look of our own: kMissing, kPresent with the path's own status (a link is
// not followed), or kNotLooked when the look failed (the open then tells why).
HostName::Seen LookAt(const HostName& name, struct stat& status) {
  if (name.seen != HostName::Seen::kNotLooked) {
    status = name.status;
    return name.seen;
  }
  if (::lstat(name.path.c_str(), &status) == 0) return HostName::Seen::kPresent;
  return errno == ENOENT ? HostName::Seen::kMissing : HostName::Seen::kNotLooked;
}

// The trusted-link open by the walk: every link on the way resolved under the rule,
// then the resolved path opened with links refused, so a link planted between the
// resolution and the open is refused too rather than followed.
HostOpenResult OpenByWalk(const std::string& host_path, int open_flags, mode_t mode, bool truncate) {
  for (int attempt = 0; attempt < kResolveAttempts; ++attempt) {
    const ResolvedPath resolved = ResolveTrustedPath(host_path);
    if (resolved.result == LinkResolution::kUntrustedLink) return Fail(HostOpenError::kUntrustedLink);
    if (resolved.result == LinkResolution::kFailed) return Fail(HostOpenError::kSystem, resolved.error);
    if (IsNonRegularFile(resolved.path)) return Fail(HostOpenError::kNotRegular);
    const int fd = OpenNoLinks(resolved.path, open_flags, mode);
    if (fd >= 0) return Finish(fd, open_flags, truncate);
    if (errno == ENXIO) return Fail(HostOpenError::kNotRegular, errno);
    if (errno != ELOOP) return Fail(HostOpenError::kSystem, errno);
  }
  // Links keep appearing on the way: whoever plants them is not to be trusted.
  return Fail(HostOpenError::kUntrustedLink);
}

}  // namespace

bool IsNonRegularFile(const std::string& host_path) {
  struct stat info {};
  return ::stat(host_path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

HostOpenResult OpenHostFile(const std::string& host_path, int flags, mode_t mode, LinkPolicy policy) {
  HostName name;
  name.path = host_path;
  return OpenHostFile(name, flags, mode, policy);
}

HostOpenResult OpenHostFile(const HostName& name, int flags, mode_t mode, LinkPolicy policy) {
  const bool truncate = (flags & O_TRUNC) != 0;
  const int open_flags = (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  const std::string& host_path = name.path;

  // A device is not even opened: opening some has effects of its own. Whatever
  // stands there at the open itself is checked again on the descriptor.
  struct stat status {};
  const HostName::Seen seen = LookAt(name, status);
  const bool link = seen == HostName::Seen::kPresent && S_ISLNK(status.st_mode);
  if (seen == HostName::Seen::kPresent && !link && !S_ISREG(status.st_mode)) return Fail(HostOpenError::kNotRegular);
  if (seen == HostName::Seen::kMissing && (flags & O_CREAT) == 0) return Fail(HostOpenError::kSystem, ENOENT);

  if (policy == LinkPolicy::kFollowAny) {
    if (link && IsNonRegularFile(host_path)) return Fail(HostOpenError::kNotRegular);
    const int fd = OpenFollowing(host_path, open_flags, mode);
    if (fd < 0) return Fail(errno == ENXIO ? HostOpenError::kNotRegular : HostOpenError::kSystem, errno);
    return Finish(fd, open_flags, truncate);
  }

  // No link at all on the way, the common case, needs no walk: the open that refuses
  // every link stands for it. A link on the way (ELOOP), or a kernel without openat2,
  // takes the walk, which follows the trusted ones.
  if (!link) {
    const int fd = OpenNoLinksAtAll(host_path, open_flags, mode);
    if (fd >= 0) return Finish(fd, open_flags, truncate);
    if (errno == ENXIO) return Fail(HostOpenError::kNotRegular, errno);
    if (errno != ELOOP && errno != ENOSYS) return Fail(HostOpenError::kSystem, errno);
  }
  return OpenByWalk(host_path, open_flags, mode, truncate);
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
