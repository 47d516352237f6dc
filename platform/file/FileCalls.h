// The system's file calls for the layers above the stand-in, each result checked
// here: interruptions retried, short reads and writes carried on, descriptors owned by
// UniqueFd. A call that fails answers false (or nullopt, or an invalid descriptor)
// and leaves errno as the system set it, so a caller can tell a missing file (ENOENT)
// or a name already taken (EEXIST) from another refusal. Nothing above platform/ and
// host/ calls the system's open, read, write, sync, truncate, remove, rename, status,
// mode, directory, access or random calls itself.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file/UniqueFd.h"

namespace platform::file {

// open(2) with O_CLOEXEC added; an invalid descriptor on failure.
UniqueFd Open(const std::string& path, int flags, mode_t mode = 0);
// The directory itself, for its status or a flush of its entries.
UniqueFd OpenDirectory(const std::string& path);

// fstat(2) of an open file.
bool Status(int fd, struct stat& info);
// The status of name in the open directory, not following a link.
bool StatusInDirectory(int directory_fd, const std::string& name, struct stat& info);
// stat(2): the status of what path names, a final link followed.
bool PathStatus(const std::string& path, struct stat& info);
// lstat(2): the status of path itself, a final link not followed.
bool LinkStatus(const std::string& path, struct stat& info);
// True only when no such name exists (ENOENT); a name that is there but cannot be
// looked at is not missing.
bool Missing(const std::string& path);
// The directory part of path: "." for a bare name, "/" for a name in the root.
std::string DirectoryOf(const std::string& path);

// The names in a directory, "." and ".." left out, in the order the system gives them;
// nullopt when it cannot be opened or read to its end (errno says why).
std::optional<std::vector<std::string>> DirectoryNames(const std::string& path);

// faccessat(2) with AT_EACCESS: whether this process, by its effective user and
// groups, may both read and write path.
bool MayReadAndWrite(const std::string& path);

// Reads exactly length bytes at offset into `into`; false when the file ends first or
// a read fails.
bool ReadExactlyAt(int fd, void* into, std::size_t length, int64_t offset);
// Everything from offset to the end of the file; nullopt when a read fails or the
// bytes come to more than limit.
std::optional<std::string> ReadToEnd(int fd, int64_t offset, std::size_t limit = SIZE_MAX);

// fchmod(2): the mode of an open file.
bool SetMode(int fd, mode_t mode);
// ftruncate(2).
bool Truncate(int fd, int64_t length);
// fsync(2): data and status on the disk.
bool Sync(int fd);
// fdatasync(2): the data on the disk.
bool SyncData(int fd);
// Flushes a directory's entries (a name made, renamed or removed); some file systems
// refuse, which is no failure, so nothing is answered.
void SyncDirectory(const std::string& path);

// unlink(2).
bool Remove(const std::string& path);
// rename(2): to is replaced when it exists.
bool Rename(const std::string& from, const std::string& to);
// As Rename, but never over an existing name (errno EEXIST then).
bool RenameNoReplace(const std::string& from, const std::string& to);

// getrandom(2) until the whole buffer is filled; false when the source fails first.
bool RandomBytes(void* into, std::size_t length);

}  // namespace platform::file
