// The system's file calls, results checked (see FileCalls.h).
#include "platform/file/FileCalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace platform::file {

// Wraps system calls on descriptors and paths, turning their results into a bool, an optional or a
// UniqueFd and leaving the reason for a failed call in errno. Opening goes through one function,
// which adds O_CLOEXEC and repeats after an interruption; the directory flush builds on it too.
// Reads by offset use pread, so they neither use nor move the descriptor's position. No state is
// shared between the calls except errno, which a caller must read before its next system call.
UniqueFd Open(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

UniqueFd OpenDirectory(const std::string& path) { return Open(path, O_RDONLY | O_DIRECTORY); }

bool Status(int fd, struct stat& info) { return ::fstat(fd, &info) == 0; }

bool StatusInDirectory(int directory_fd, const std::string& name, struct stat& info) {
  return ::fstatat(directory_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

bool PathStatus(const std::string& path, struct stat& info) { return ::stat(path.c_str(), &info) == 0; }

bool LinkStatus(const std::string& path, struct stat& info) { return ::lstat(path.c_str(), &info) == 0; }

// A dangling link counts as present, because the link itself is examined. ENOENT also comes back
// when a directory on the way does not exist, so true does not promise that the name can be
// created.
bool Missing(const std::string& path) {
  struct stat info {};
  return !LinkStatus(path, info) && errno == ENOENT;
}

// Works on the text alone: "bank/a.dat" gives "bank", "/a.dat" gives "/", and "bank/" gives
// "bank".
std::string DirectoryOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::optional<std::vector<std::string>> DirectoryNames(const std::string& path) {
  DIR* directory = ::opendir(path.c_str());
  if (directory == nullptr) return std::nullopt;
  std::vector<std::string> names;
  // readdir answers null both at the end and on a failure; only errno tells them apart.
  errno = 0;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  // Saved before closedir, which may overwrite errno; it is put back below for the caller.
  const int read_error = errno;
  static_cast<void>(::closedir(directory));  // read-only: nothing is lost if it fails
  if (read_error != 0) {
    errno = read_error;
    return std::nullopt;
  }
  return names;
}

bool MayReadAndWrite(const std::string& path) {
  return ::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
}

// Each pass asks only for what is still lacking: for 100 bytes at offset 50, a first read of 60 is
// followed by one for 40 at offset 110. After false, the buffer may hold the part that was read.
bool ReadExactlyAt(int fd, void* into, std::size_t length, int64_t offset) {
  auto* bytes = static_cast<char*>(into);
  for (std::size_t done = 0; done < length;) {
    const ssize_t n = ::pread(fd, bytes + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> ReadToEnd(int fd, int64_t offset, std::size_t limit) {
  std::string bytes;
  char buffer[4096];
  for (off_t at = static_cast<off_t>(offset);;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    // The end of the file is the only success, so an offset at or past the end yields an empty
    // string rather than nullopt.
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
    at += n;
    // Tested after the append, so exactly limit bytes pass, and the string can exceed the limit by
    // at most one buffer before the read is given up.
    if (bytes.size() > limit) return std::nullopt;
  }
}

bool SetMode(int fd, mode_t mode) {
  int result;
  do {
    result = ::fchmod(fd, mode);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool Truncate(int fd, int64_t length) {
  int result;
  do {
    result = ::ftruncate(fd, static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool Sync(int fd) { return ::fsync(fd) == 0; }

bool SyncData(int fd) { return ::fdatasync(fd) == 0; }

void SyncDirectory(const std::string& path) {
  const UniqueFd directory = OpenDirectory(path);
  // UniqueFd closes the directory on return; one that cannot be opened is passed over silently.
  if (directory.Valid()) static_cast<void>(::fsync(directory.Get()));
}

bool Remove(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool Rename(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

bool RenameNoReplace(const std::string& from, const std::string& to) {
  // The kernel checks for the name and renames in one step; calling Missing and then Rename would
  // let another process create the name in between.
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

bool RandomBytes(void* into, std::size_t length) {
  auto* bytes = static_cast<unsigned char*>(into);
  for (std::size_t got = 0; got < length;) {
    // getrandom may deliver fewer bytes than asked for, so the loop requests the rest. After
    // false, the buffer is only partly filled and must not be used.
    const ssize_t n = ::getrandom(bytes + got, length - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace platform::file
