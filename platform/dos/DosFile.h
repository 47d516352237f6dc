// DOS file calls with DOS results, on POSIX files: open and create with access and
// sharing modes, read, write, seek, commit, close, and byte-range lock and unlock.
// Sharing modes and region locks are kept with open-file-description locks, so they
// hold between processes and threads alike; a locked range refuses other handles'
// reads, writes and locks, as DOS with SHARE did.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::dos {

// DOS error codes, the one error convention of the DOS calls: each returns 0 or one
// of these (uint16_t, as in AX).
constexpr uint16_t kErrNone = 0;
constexpr uint16_t kErrInvalidFunction = 1;
constexpr uint16_t kErrFileNotFound = 2;
constexpr uint16_t kErrPathNotFound = 3;
constexpr uint16_t kErrTooManyOpenFiles = 4;
constexpr uint16_t kErrAccessDenied = 5;
constexpr uint16_t kErrInvalidHandle = 6;
constexpr uint16_t kErrInvalidAccess = 12;
constexpr uint16_t kErrGeneralFailure = 31;
constexpr uint16_t kErrSharingViolation = 32;
constexpr uint16_t kErrLockViolation = 33;
constexpr uint16_t kErrDiskFull = 39;
// Critical error 12 (general failure) as the run-time library numbers it: 150 + 12.
constexpr uint16_t kErrCriticalGeneralFailure = 162;

// The open-mode byte: access OR sharing.
constexpr uint8_t kAccessRead = 0x00;
constexpr uint8_t kAccessWrite = 0x01;
constexpr uint8_t kAccessReadWrite = 0x02;
constexpr uint8_t kShareCompatibility = 0x00;
constexpr uint8_t kShareDenyAll = 0x10;
constexpr uint8_t kShareDenyWrite = 0x20;
constexpr uint8_t kShareDenyRead = 0x30;
constexpr uint8_t kShareDenyNone = 0x40;

enum class SeekOrigin : uint8_t { kBegin = 0, kCurrent = 1, kEnd = 2 };

// Opens an existing file. A sharing conflict with another open of the file gives
// kErrAccessDenied, as DOS with SHARE answers function 3Dh; so does a peer that holds
// the file's sharing guard for more than about a second (a stopped or stuck door),
// and the wait for it ends the program at once on SIGTERM, SIGHUP or a hang-up.
// Only regular files open: a FIFO, a device or a directory gives kErrGeneralFailure
// at once (no wait would cure it, so callers do not retry it as a sharing conflict).
// An open for writing, and every create, follows only trusted symbolic links
// (platform/dos/TrustedLinks.h) and gives kErrGeneralFailure for any other.
uint16_t DosOpen(std::string_view dos_name, uint8_t mode, uint16_t& handle);
// Creates a new empty file or cuts an existing one to length 0; opens it read/write
// in compatibility mode. An existing file held open in a sharing mode is left alone
// and gives kErrAccessDenied.
uint16_t DosCreate(std::string_view dos_name, uint16_t& handle);
// Creates a file only when none exists (DOS function 5Bh); kErrFileExists otherwise.
constexpr uint16_t kErrFileExists = 80;
uint16_t DosCreateNew(std::string_view dos_name, uint16_t& handle);
// Reads and writes at the handle's position. A range another handle has locked is
// refused whole with kErrLockViolation. A write of 0 bytes sets the file's length to
// the position, as DOS does.
uint16_t DosRead(uint16_t handle, void* buffer, uint16_t count, uint16_t& bytes_read);
uint16_t DosWrite(uint16_t handle, const void* buffer, uint16_t count, uint16_t& bytes_written);
uint16_t DosSeek(uint16_t handle, int32_t offset, SeekOrigin origin, uint32_t& new_position);
// Flushes the file's data to the disk (DOS function 68h).
uint16_t DosCommit(uint16_t handle);
uint16_t DosClose(uint16_t handle);
// Locks a byte range for this handle alone: other handles, in this process or any
// other, can neither lock, read nor write it. A range overlapping one already locked
// (by this handle too) gives kErrLockViolation; an unlock must name a locked range
// exactly. Closing the handle releases its locks.
uint16_t DosLockRegion(uint16_t handle, uint32_t offset, uint32_t length);
uint16_t DosUnlockRegion(uint16_t handle, uint32_t offset, uint32_t length);
// A reader's lock on a byte range: other handles may read the range and take readers'
// locks on it too, but can neither write it nor lock it for themselves. It is
// released with DosUnlockRegion like any other.
uint16_t DosLockRegionShared(uint16_t handle, uint32_t offset, uint32_t length);

// The SHARE installation check: true where the file system of the current
// directory takes the locks.
bool ShareLoaded();

// The file size of an open file, without moving its position.
uint16_t DosFileSize(uint16_t handle, uint32_t& size);

// Whether the open file is still the one the name leads to (same device and inode);
// false when the name leads nowhere or to another file, such as one moved over it.
uint16_t DosSameFile(uint16_t handle, std::string_view dos_name, bool& same);

// The device and inode of the open file, to tell it from whatever a name leads to.
uint16_t DosFileId(uint16_t handle, uint64_t& device, uint64_t& inode);

// Which file an open handle is and how it stands: equal stamps mean the same file,
// unchanged since (a write or a replacement changes a file time or the inode). The
// host keeps file times in coarse ticks, so a change in the same tick as an earlier
// stamp can leave them as they were: only a stamp whose file has been still for a
// while (settled) is proof that a later equal stamp saw no change.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool settled = false;  // no change in the second before the stamp was taken
  bool SameFileAs(const FileStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified_ns == other.modified_ns && changed_ns == other.changed_ns;
  }
};
uint16_t DosFileStamp(uint16_t handle, FileStamp& stamp);
// The stamp of the directory a DOS name lies in (the working directory for a bare
// name). Making, removing or renaming a name in a directory changes its times, so a
// settled stamp that a later one equals proves the directory holds the same names.
uint16_t DosDirectoryStamp(std::string_view dos_name, FileStamp& stamp);

// Commits that reached the disk in this process so far (diagnostics and tests).
uint64_t DosCommitCount();

// Tests only: keep locks with classic process-owned record locks, as on file systems
// that refuse open-file-description locks, for files opened from now on.
void ForceClassicRecordLocks(bool on);

// Tests only: stamps are settled as if the clock were ns ahead (0 puts it back), so a
// test sees a file or directory it just made as one long still.
void ShiftStampClock(int64_t ns);

}  // namespace platform::dos
