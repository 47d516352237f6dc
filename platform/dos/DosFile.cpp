// DOS handle calls on POSIX files. A handle table maps DOS handles to host
// descriptors; sharing modes and region locks live in the kernel as byte-range locks
// (open-file-description locks, else classic record locks), so they hold between
// processes. Sharing modes are marker bytes in a range far beyond any data a 32-bit
// DOS offset can reach.
#include "platform/dos/DosFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Halt.h"
#include "platform/clock/Clock.h"
#include "platform/dos/DosPath.h"
#include "platform/dos/HostOpen.h"
#include "platform/file/UniqueFd.h"
#include "platform/lock/FileLock.h"

namespace platform::dos {
namespace {

constexpr uint16_t kFirstHandle = 5;  // 0-4 are the standard devices in DOS
constexpr size_t kMaxHandles = 1024;

// Marker bytes of the sharing state: each open holds a shared lock on the markers
// that describe it; an incoming open tests for any lock on the markers it conflicts
// with. The guard byte makes test-and-mark one step between processes.
constexpr off_t kMarkerBase = 0x7FFFFFFFFFFFFF00LL;
enum Marker : int {
  kMarkReadAccess = 0,
  kMarkWriteAccess = 1,
  kMarkDenyRead = 2,
  kMarkDenyWrite = 3,
  kMarkCompatibility = 4,
  kMarkSharing = 5,
  kMarkCount = 6,
};
constexpr off_t kGuardByte = kMarkerBase + 7;

// What one open allows itself and denies others.
struct ShareState {
  bool read = false;
  bool write = false;
  bool deny_read = false;
  bool deny_write = false;
  bool compatibility = true;

  std::array<bool, kMarkCount> Markers() const {
    return {read, write, deny_read, deny_write, compatibility, !compatibility};
  }
  // The markers whose presence in another open refuses this one.
  std::array<bool, kMarkCount> ConflictingMarkers() const {
    if (compatibility) return {false, false, false, false, false, true};
    return {deny_read, deny_write, read, write, true, false};
  }
};

// DOS with SHARE: compatibility mode and the sharing modes exclude each other;
// compatibility opens coexist; sharing opens conflict when one denies what the
// other does.
bool SharingConflict(const ShareState& incoming, const ShareState& existing) {
  if (incoming.compatibility != existing.compatibility) return true;
  if (incoming.compatibility) return false;
  return (incoming.read && existing.deny_read) || (incoming.write && existing.deny_write) ||
         (existing.read && incoming.deny_read) || (existing.write && incoming.deny_write);
}

struct InodeKey {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator<(const InodeKey& other) const {
    return dev != other.dev ? dev < other.dev : ino < other.ino;
  }
};

struct Range {
  uint32_t offset = 0;
  uint32_t length = 0;
  bool shared = false;  // a reader's lock: other readers may read and share it
  bool Overlaps(uint64_t start, uint64_t count) const {
    return start < uint64_t{offset} + length && uint64_t{offset} < start + count;
  }
};

// Per file in this process. Classic record locks belong to the process and vanish
// when any descriptor of the file is closed, so in that mode descriptors are kept
// open until the last handle on the file closes.
struct InodeEntry {
  bool classic = false;
  int open_handles = 0;
  std::vector<file::UniqueFd> retired_fds;
};

struct HandleEntry {
  file::UniqueFd fd;
  uint8_t access = kAccessRead;
  ShareState share;
  InodeKey key;
  bool fd_readable = false;
  bool fd_writable = false;
  // The handle's file position, kept here: the descriptor is the handle's alone, so
  // nothing else moves it, and reads and writes go to it without asking the kernel.
  uint64_t position = 0;
  std::vector<Range> locks;

  bool CanRead() const { return access == kAccessRead || access == kAccessReadWrite; }
  bool CanWrite() const { return access == kAccessWrite || access == kAccessReadWrite; }
};

std::mutex table_mutex;
std::vector<std::optional<HandleEntry>> handles;
std::map<InodeKey, InodeEntry> inodes;
std::atomic<uint64_t> commit_count{0};
// Tests only: how far ahead of the system clock stamps are settled (ShiftStampClock).
std::atomic<int64_t> stamp_clock_shift_ns{0};

uint16_t MapErrno(int error) {
  switch (error) {
    case 0:
      return kErrNone;
    case ENOENT:
      return kErrFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kErrPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return kErrAccessDenied;
    case EBADF:
      return kErrInvalidHandle;
    case EAGAIN:
    case EDEADLK:
      return kErrLockViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kErrDiskFull;
    case EEXIST:
      return kErrFileExists;
    case EINVAL:
      return kErrInvalidFunction;
    case EIO:
      return kErrCriticalGeneralFailure;
    default:
      return kErrGeneralFailure;
  }
}

// ENOENT means "file not found" only when the directory exists.
uint16_t MapOpenErrno(int error, const std::string& path) {
  if (error != ENOENT) return MapErrno(error);
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return kErrFileNotFound;
  const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
  struct stat info {};
  if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return kErrPathNotFound;
  return kErrFileNotFound;
}

platform::lock::LockRule RuleOf(bool classic) {
  return classic ? platform::lock::LockRule::kClassic : platform::lock::LockRule::kOpenFileDescription;
}

// Sets, clears or waits for a lock; retries when a signal interrupts. Returns errno.
int SetLock(int fd, bool classic, bool wait, short type, off_t start, off_t length) {
  if (type == F_UNLCK) return platform::lock::UnlockRange(fd, RuleOf(classic), start, length);
  return platform::lock::LockRange(
      fd, RuleOf(classic), start, length,
      type == F_RDLCK ? platform::lock::LockMode::kShared : platform::lock::LockMode::kExclusive,
      wait ? platform::lock::LockWait::kWait : platform::lock::LockWait::kTry);
}

// True when a lock of another owner that would conflict with a lock of `type` covers
// any byte of the range (F_WRLCK: any lock; F_RDLCK: a writer's); errno on failure.
int OtherLockPresent(int fd, bool classic, off_t start, off_t length, bool& present, short type = F_WRLCK) {
  return platform::lock::OtherLockPresent(
      fd, RuleOf(classic), start, length,
      type == F_RDLCK ? platform::lock::LockMode::kShared : platform::lock::LockMode::kExclusive, present);
}

short LockTypeFor(bool writable) { return writable ? F_WRLCK : F_RDLCK; }

HandleEntry* FindHandle(uint16_t handle) {
  if (handle < kFirstHandle) return nullptr;
  const size_t index = handle - kFirstHandle;
  if (index >= handles.size() || !handles[index]) return nullptr;
  return &*handles[index];
}

std::optional<uint16_t> FreeHandleNumber() {
  for (size_t i = 0; i < handles.size(); ++i) {
    if (!handles[i]) return static_cast<uint16_t>(i + kFirstHandle);
  }
  if (handles.size() >= kMaxHandles) return std::nullopt;
  handles.emplace_back();
  return static_cast<uint16_t>(handles.size() - 1 + kFirstHandle);
}

// Closes a descriptor that belongs to no handle, without dropping the classic locks
// this process holds on the same file.
void DisposeFd(file::UniqueFd fd, const InodeKey& key) {
  auto it = inodes.find(key);
  if (it != inodes.end() && it->second.classic && it->second.open_handles > 0) {
    it->second.retired_fds.push_back(std::move(fd));
    return;
  }
  fd.Reset();  // nothing was written through it; its close result tells nothing
}

// Classic mode: the process's marker locks on a file are shared by all its handles;
// drop each marker that no handle still open on the file needs.
void ReleaseUnneededMarkers(int fd, const InodeKey& key) {
  std::array<bool, kMarkCount> needed{};
  for (const auto& other : handles) {
    if (!other || other->key < key || key < other->key) continue;
    const auto markers = other->share.Markers();
    for (int m = 0; m < kMarkCount; ++m) needed[m] = needed[m] || markers[m];
  }
  for (int m = 0; m < kMarkCount; ++m) {
    if (!needed[m]) SetLock(fd, true, false, F_UNLCK, kMarkerBase + m, 1);
  }
}

// The guard is held only for the few calls of another open's test-and-mark; one held
// longer belongs to a stopped or stuck peer. So the wait is bounded (the open then
// counts as a sharing conflict, which callers wait out as any other) and checked
// first after some microseconds, then less often up to every few milliseconds, so it
// ends about as soon as the guard is free. Once the program
// is asked to end it waits only a short grace more, enough for a healthy peer, so an
// exit procedure's own open still succeeds while a stuck peer cannot hold the end
// up. Returns errno, EAGAIN when the guard stayed taken.
constexpr uint32_t kGuardWaitMs = 1000;
constexpr uint32_t kGuardGraceMs = 100;
constexpr uint32_t kGuardFirstPollUs = 20;
constexpr uint32_t kGuardLongestPollUs = 10000;

int TakeGuard(int fd, bool classic) {
  uint64_t limit_us = uint64_t{kGuardWaitMs} * 1000;
  bool ending = false;
  uint32_t step_us = kGuardFirstPollUs;
  for (uint64_t waited_us = 0;; waited_us += step_us, step_us = std::min(step_us * 2, kGuardLongestPollUs)) {
    const int error = SetLock(fd, classic, false, F_WRLCK, kGuardByte, 1);
    if (error != EAGAIN && error != EACCES) return error;
    if (!ending && TerminationRequested()) {
      ending = true;
      limit_us = std::min(limit_us, waited_us + uint64_t{kGuardGraceMs} * 1000);
    }
    if (waited_us >= limit_us) return EAGAIN;
    clock::GetClock().DelayMicros(step_us);
  }
}

// Whether another open holds any of the conflicting markers; 0 or the errno. One look
// spans them all: no lock of another open there answers for every one, and so does a
// lock the kernel names on one of them; only a lock it names on a marker between
// them (one that does not conflict) leaves each to be asked alone.
int ConflictingMarkerPresent(int fd, bool classic, const std::array<bool, kMarkCount>& conflicting, bool& present) {
  present = false;
  int first = 0;
  while (first < kMarkCount && !conflicting[first]) ++first;
  if (first == kMarkCount) return 0;
  int last = kMarkCount - 1;
  while (!conflicting[last]) --last;
  platform::lock::OtherLock found;
  int error = platform::lock::FindOtherLock(fd, RuleOf(classic), kMarkerBase + first, last - first + 1,
                                            platform::lock::LockMode::kExclusive, found);
  if (error != 0 || !found.present) return error;
  for (int marker = first; marker <= last; ++marker) {
    const off_t at = kMarkerBase + marker;
    const bool covered = found.start <= at && (found.length == 0 || at - found.start < found.length);
    if (conflicting[marker] && covered) {
      present = true;
      return 0;
    }
  }
  for (int marker = first; marker <= last && !present; ++marker) {
    if (!conflicting[marker]) continue;
    error = OtherLockPresent(fd, classic, kMarkerBase + marker, 1, present);
    if (error != 0) return error;
  }
  return 0;
}

// Refuses the open when another handle of this process, or the kernel's markers of
// any other open, conflict with it; otherwise places this open's markers. Runs under
// the table mutex, so no thread of this process can hold the guard meanwhile. For a
// file this process holds no other handle on (rule_known false), the first lock call
// settles which kind of lock classic names.
uint16_t ClaimSharing(int fd, bool& classic, bool rule_known, bool fd_readable, bool fd_writable,
                      const InodeKey& key, const ShareState& share) {
  for (const auto& other : handles) {
    if (other && !(other->key < key) && !(key < other->key) && SharingConflict(share, other->share)) {
      return kErrAccessDenied;
    }
  }
  if (!rule_known) classic = platform::lock::RuleToTry() == platform::lock::LockRule::kClassic;
  const auto refused = [&](int error) {
    if (rule_known || !platform::lock::RuleRefused(RuleOf(classic), error)) return false;
    classic = true;
    return true;
  };
  const bool guarded = fd_writable;
  if (guarded) {
    int error = TakeGuard(fd, classic);
    if (refused(error)) error = TakeGuard(fd, classic);
    if (error == EAGAIN) return kErrAccessDenied;
    if (error != 0) return MapErrno(error);
  }
  bool present = false;
  int error = ConflictingMarkerPresent(fd, classic, share.ConflictingMarkers(), present);
  if (!guarded && refused(error)) error = ConflictingMarkerPresent(fd, classic, share.ConflictingMarkers(), present);
  uint16_t result = error != 0 ? MapErrno(error) : present ? kErrAccessDenied : kErrNone;
  if (result == kErrNone && fd_readable) {
    // Each run of neighbouring markers is one lock: the kernel keeps a run of one
    // owner's locks of one type as one lock anyway.
    const auto markers = share.Markers();
    for (int first = 0; first < kMarkCount && result == kErrNone; ++first) {
      if (!markers[first]) continue;
      int last = first;
      while (last + 1 < kMarkCount && markers[last + 1]) ++last;
      const int lock_error = SetLock(fd, classic, false, F_RDLCK, kMarkerBase + first, last - first + 1);
      if (lock_error != 0) result = MapErrno(lock_error);
      first = last;
    }
  }
  // Releasing a byte this descriptor holds cannot be refused; should the descriptor
  // be gone, the guard went with it.
  if (guarded) SetLock(fd, classic, false, F_UNLCK, kGuardByte, 1);
  return result;
}

std::optional<ShareState> DecodeMode(uint8_t mode) {
  ShareState share;
  const uint8_t access = mode & 0x07;
  if (access > kAccessReadWrite) return std::nullopt;
  share.read = access != kAccessWrite;
  share.write = access != kAccessRead;
  switch (mode & 0x70) {
    case kShareCompatibility:
      break;
    case kShareDenyAll:
      share.compatibility = false;
      share.deny_read = share.deny_write = true;
      break;
    case kShareDenyWrite:
      share.compatibility = false;
      share.deny_write = true;
      break;
    case kShareDenyRead:
      share.compatibility = false;
      share.deny_read = true;
      break;
    case kShareDenyNone:
      share.compatibility = false;
      break;
    default:
      return std::nullopt;
  }
  return share;
}

int OpenFd(const std::string& path, int flags) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

enum class CreateKind { kNone, kCreateOrTruncate, kCreateNew };

// Opens (or creates) a file and enters it into the handle table. The host descriptor
// is read/write whenever the permissions allow, so region locks can be exclusive;
// the DOS access mode is enforced on each read and write.
uint16_t OpenHandle(std::string_view dos_name, uint8_t mode, CreateKind create, uint16_t& handle) {
  handle = 0;
  const auto share = DecodeMode(mode);
  if (!share) return kErrInvalidAccess;
  const HostName name = LookUpHostName(dos_name);
  const std::string& path = name.path;

  // Writing, creating or cutting goes through trusted links only; a read-only open
  // may follow any. Both take regular files alone and never block on a FIFO.
  const uint8_t access = mode & 0x07;
  const LinkPolicy policy =
      (create != CreateKind::kNone || access != kAccessRead) ? LinkPolicy::kTrustedOnly : LinkPolicy::kFollowAny;
  int flags = O_RDWR;
  if (create == CreateKind::kCreateOrTruncate) flags |= O_CREAT;
  if (create == CreateKind::kCreateNew) flags |= O_CREAT | O_EXCL;
  HostOpenResult opened = OpenHostFile(name, flags, 0666, policy);
  bool fd_readable = true;
  bool fd_writable = true;
  const bool refused_write = opened.error == HostOpenError::kSystem &&
                             (opened.error_number == EACCES || opened.error_number == EROFS ||
                              opened.error_number == ETXTBSY);
  if (create == CreateKind::kNone && refused_write) {
    fd_readable = access != kAccessWrite;
    fd_writable = access != kAccessRead;
    opened = OpenHostFile(name, fd_readable ? O_RDONLY : O_WRONLY, 0, policy);
  }
  if (opened.error == HostOpenError::kSystem) return MapOpenErrno(opened.error_number, path);
  // Not a regular file, or an untrusted link: no wait cures that, so it is no
  // sharing conflict (which callers retry) but a general failure, given at once.
  if (!opened.Ok()) return kErrGeneralFailure;
  file::UniqueFd fd = std::move(opened.fd);
  const struct stat& info = opened.status;
  const InodeKey key{info.st_dev, info.st_ino};

  std::lock_guard<std::mutex> guard(table_mutex);
  const auto number = FreeHandleNumber();
  if (!number) {
    DisposeFd(std::move(fd), key);
    return kErrTooManyOpenFiles;
  }
  const auto existing = inodes.find(key);
  const bool rule_known = existing != inodes.end();
  bool classic = rule_known && existing->second.classic;

  uint16_t result = ClaimSharing(fd.Get(), classic, rule_known, fd_readable, fd_writable, key, *share);
  if (result == kErrNone && create == CreateKind::kCreateOrTruncate && info.st_size != 0) {
    if (ftruncate(fd.Get(), 0) != 0) result = MapErrno(errno);
  }
  if (result != kErrNone) {
    if (!classic) {
      fd.Reset();  // its markers go with its open file description
    } else {
      ReleaseUnneededMarkers(fd.Get(), key);
      DisposeFd(std::move(fd), key);
    }
    // A guard wait given up on SIGTERM, SIGHUP or a hang-up ends the program here,
    // rather than in the callers' retries, which would wait a second each.
    CheckTermination();
    return result;
  }

  InodeEntry& inode = inodes[key];
  inode.classic = classic;
  ++inode.open_handles;
  HandleEntry entry;
  entry.fd = std::move(fd);
  entry.access = mode & 0x07;
  entry.share = *share;
  entry.key = key;
  entry.fd_readable = fd_readable;
  entry.fd_writable = fd_writable;
  handles[*number - kFirstHandle] = std::move(entry);
  handle = *number;
  return kErrNone;
}

// Refuses a read when another handle (of any process) holds a writer's lock on a
// byte of the range, and a write when another handle holds any lock on it.
uint16_t CheckRangeFree(const HandleEntry& entry, uint16_t self, uint64_t start, uint64_t count, bool writing) {
  if (count == 0) return kErrNone;
  for (size_t i = 0; i < handles.size(); ++i) {
    const auto& other = handles[i];
    if (!other || i + kFirstHandle == self || other->key < entry.key || entry.key < other->key) continue;
    for (const Range& range : other->locks) {
      if ((writing || !range.shared) && range.Overlaps(start, count)) return kErrLockViolation;
    }
  }
  // A range the handle holds locked itself needs no question to the kernel: its
  // reader's lock keeps every writer out, its writer's lock everyone. Only with locks
  // of its own open file description: a classic lock belongs to the process, and
  // another handle's unlock may take it away for a moment.
  const bool classic = inodes[entry.key].classic;
  if (!classic) {
    for (const Range& own : entry.locks) {
      if ((!writing || !own.shared) && own.offset <= start && start + count <= uint64_t{own.offset} + own.length) {
        return kErrNone;
      }
    }
  }
  bool present = false;
  const int error = OtherLockPresent(entry.fd.Get(), classic, static_cast<off_t>(start),
                                     static_cast<off_t>(count), present, writing ? F_WRLCK : F_RDLCK);
  if (error != 0) return error == EINVAL ? uint16_t{kErrNone} : MapErrno(error);
  return present ? kErrLockViolation : kErrNone;
}

}  // namespace

uint16_t DosOpen(std::string_view dos_name, uint8_t mode, uint16_t& handle) {
  return OpenHandle(dos_name, mode, CreateKind::kNone, handle);
}

uint16_t DosCreate(std::string_view dos_name, uint16_t& handle) {
  return OpenHandle(dos_name, kAccessReadWrite | kShareCompatibility, CreateKind::kCreateOrTruncate, handle);
}

uint16_t DosCreateNew(std::string_view dos_name, uint16_t& handle) {
  return OpenHandle(dos_name, kAccessReadWrite | kShareCompatibility, CreateKind::kCreateNew, handle);
}

uint16_t DosRead(uint16_t handle, void* buffer, uint16_t count, uint16_t& bytes_read) {
  bytes_read = 0;
  std::lock_guard<std::mutex> guard(table_mutex);
  HandleEntry* entry = FindHandle(handle);
  if (!entry) return kErrInvalidHandle;
  if (!entry->CanRead() || !entry->fd_readable) return kErrAccessDenied;
  if (const uint16_t error = CheckRangeFree(*entry, handle, entry->position, count, false)) return error;
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (bytes_read < count) {
    const ssize_t got = pread(entry->fd.Get(), bytes + bytes_read, count - bytes_read,
                              static_cast<off_t>(entry->position));
    if (got < 0) {
      if (errno == EINTR) continue;
      return MapErrno(errno);
    }
    if (got == 0) break;  // the end of the file: a short read, no error
    bytes_read = static_cast<uint16_t>(bytes_read + got);
    entry->position += static_cast<uint64_t>(got);
  }
  return kErrNone;
}

uint16_t DosWrite(uint16_t handle, const void* buffer, uint16_t count, uint16_t& bytes_written) {
  bytes_written = 0;
  std::lock_guard<std::mutex> guard(table_mutex);
  HandleEntry* entry = FindHandle(handle);
  if (!entry) return kErrInvalidHandle;
  if (!entry->CanWrite() || !entry->fd_writable) return kErrAccessDenied;
  if (count == 0) {
    if (ftruncate(entry->fd.Get(), static_cast<off_t>(entry->position)) != 0) return MapErrno(errno);
    return kErrNone;
  }
  if (const uint16_t error = CheckRangeFree(*entry, handle, entry->position, count, true)) return error;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  while (bytes_written < count) {
    const ssize_t put = pwrite(entry->fd.Get(), bytes + bytes_written, count - bytes_written,
                               static_cast<off_t>(entry->position));
    if (put < 0) {
      if (errno == EINTR) continue;
      return MapErrno(errno);
    }
    if (put == 0) return kErrDiskFull;
    bytes_written = static_cast<uint16_t>(bytes_written + put);
    entry->position += static_cast<uint64_t>(put);
  }
  return kErrNone;
}

uint16_t DosSeek(uint16_t handle, int32_t offset, SeekOrigin origin, uint32_t& new_position) {
  new_position = 0;
  std::lock_guard<std::mutex> guard(table_mutex);
  HandleEntry* entry = FindHandle(handle);
  if (!entry) return kErrInvalidHandle;
  if (origin == SeekOrigin::kBegin && offset < 0) return kErrInvalidFunction;
  // Only the end needs the kernel, which knows the file's length.
  int64_t at = offset;
  if (origin == SeekOrigin::kCurrent) at = static_cast<int64_t>(entry->position) + offset;
  if (origin == SeekOrigin::kEnd) {
    at = lseek(entry->fd.Get(), offset, SEEK_END);
    if (at < 0) return MapErrno(errno);
  }
  // Before the start of the file: refused, the position stays (as lseek refuses it).
  if (at < 0) return kErrInvalidFunction;
  entry->position = static_cast<uint64_t>(at);
  if (at > int64_t{UINT32_MAX}) return kErrInvalidFunction;
  new_position = static_cast<uint32_t>(at);
  return kErrNone;
}

uint16_t DosCommit(uint16_t handle) {
  std::lock_guard<std::mutex> guard(table_mutex);
  HandleEntry* entry = FindHandle(handle);
  if (!entry) return kErrInvalidHandle;
  int result;
  do {
    result = fsync(entry->fd.Get());
  } while (result != 0 && errno == EINTR);
  // A descriptor that cannot be synchronised (EINVAL) has nothing to flush.
  if (result != 0 && errno != EINVAL) return MapErrno(errno);
  ++commit_count;
  return kErrNone;
}

uint16_t DosClose(uint16_t handle) {
  std::lock_guard<std::mutex> guard(table_mutex);
  HandleEntry* entry = FindHandle(handle);
  if (!entry) return kErrInvalidHandle;
  HandleEntry closing = std::move(*entry);
  handles[handle - kFirstHandle].reset();
  InodeEntry& inode = inodes[closing.key];
  --inode.open_handles;

  if (!inode.classic) {
    // Its locks and markers go with its open file description.
    if (!closing.fd.Close()) return MapErrno(errno);
    if (inode.open_handles == 0) inodes.erase(closing.key);
    return kErrNone;
  }

  // Classic locks belong to the process: release this handle's ranges and every
  // marker no remaining handle of the file needs, then keep the descriptor until
  // the file's last handle closes.
  for (const Range& range : closing.locks) {
    SetLock(closing.fd.Get(), true, false, F_UNLCK, range.offset, range.length);
  }
  ReleaseUnneededMarkers(closing.fd.Get(), closing.key);
  if (inode.open_handles > 0) {
    inode.retired_fds.push_back(std::move(closing.fd));
    return kErrNone;
  }
  uint16_t result = kErrNone;
  if (!closing.fd.Close()) result = MapErrno(errno);
  inode.retired_fds.clear();  // nothing pending: no handle wrote through them since
  inodes.erase(closing.key);
  return result;
}

namespace {

// Takes a lock for the handle. A range overlapping one of its own locks is refused;
// so is one overlapping another handle's lock unless both are readers' locks.
uint16_t LockRegionOfType(uint16_t handle, uint32_t offset, uint32_t length, bool shared) {
  std::lock_guard<std::mutex> guard(table_mutex);
  HandleEntry* entry = FindHandle(handle);
  if (!entry) return kErrInvalidHandle;
  if (length == 0) return kErrNone;
  for (size_t i = 0; i < handles.size(); ++i) {
    const auto& other = handles[i];
    if (!other || other->key < entry->key || entry->key < other->key) continue;
    const bool own = i + kFirstHandle == handle;
    for (const Range& range : other->locks) {
      if ((own || !shared || !range.shared) && range.Overlaps(offset, length)) return kErrLockViolation;
    }
  }
  if (shared && !entry->fd_readable) return kErrAccessDenied;
  const short type = shared ? F_RDLCK : LockTypeFor(entry->fd_writable);
  const int error = SetLock(entry->fd.Get(), inodes[entry->key].classic, false, type, offset, length);
  if (error != 0) return (error == EACCES || error == EAGAIN) ? uint16_t{kErrLockViolation} : MapErrno(error);
  entry->locks.push_back({offset, length, shared});
  return kErrNone;
}

}  // namespace

uint16_t DosLockRegion(uint16_t handle, uint32_t offset, uint32_t length) {
  return LockRegionOfType(handle, offset, length, false);
}

uint16_t DosLockRegionShared(uint16_t handle, uint32_t offset, uint32_t length) {
  return LockRegionOfType(handle, offset, length, true);
}

uint16_t DosUnlockRegion(uint16_t handle, uint32_t offset, uint32_t length) {
  std::lock_guard<std::mutex> guard(table_mutex);
  HandleEntry* entry = FindHandle(handle);
  if (!entry) return kErrInvalidHandle;
  if (length == 0) return kErrNone;
  for (auto it = entry->locks.begin(); it != entry->locks.end(); ++it) {
    if (it->offset != offset || it->length != length) continue;
    const bool classic = inodes[entry->key].classic;
    const int error = SetLock(entry->fd.Get(), classic, false, F_UNLCK, offset, length);
    if (error != 0) return MapErrno(error);
    entry->locks.erase(it);
    // Classic locks belong to the process: readers' locks of its other handles that
    // overlapped the range went with it and are set again.
    if (classic) {
      for (const auto& other : handles) {
        if (!other || other->key < entry->key || entry->key < other->key) continue;
        for (const Range& range : other->locks) {
          // Cannot be refused unless another process's writer took the range in
          // the moment between, which classic locks leave no way to prevent.
          if (range.shared && range.Overlaps(offset, length)) {
            static_cast<void>(SetLock(other->fd.Get(), true, false, F_RDLCK, range.offset, range.length));
          }
        }
      }
    }
    return kErrNone;
  }
  return kErrLockViolation;
}

uint16_t DosFileSize(uint16_t handle, uint32_t& size) {
  size = 0;
  std::lock_guard<std::mutex> guard(table_mutex);
  HandleEntry* entry = FindHandle(handle);
  if (!entry) return kErrInvalidHandle;
  struct stat info {};
  if (fstat(entry->fd.Get(), &info) != 0) return MapErrno(errno);
  if (info.st_size > static_cast<off_t>(UINT32_MAX)) return kErrInvalidFunction;
  size = static_cast<uint32_t>(info.st_size);
  return kErrNone;
}

// The working directory's file system is probed once: the door and the editor keep
// their directory for the whole run (the shell puts it back), and the answer is asked
// for on every lock and unlock, so a probe per call would cost more than the lock.
bool ShareLoaded() {
  static std::once_flag probed;
  static bool works = false;
  std::call_once(probed, [] {
    const file::UniqueFd directory(OpenFd(".", O_RDONLY | O_DIRECTORY));
    if (!directory.Valid()) return;
    bool present = false;
    const int fd = directory.Get();
    works = platform::lock::OtherLockPresent(fd, platform::lock::LockRuleFor(fd), kGuardByte, 1,
                                             platform::lock::LockMode::kExclusive, present) == 0;
  });
  return works;
}

uint16_t DosSameFile(uint16_t handle, std::string_view dos_name, bool& same) {
  same = false;
  struct stat open_file {};
  {
    std::lock_guard<std::mutex> guard(table_mutex);
    HandleEntry* entry = FindHandle(handle);
    if (!entry) return kErrInvalidHandle;
    if (fstat(entry->fd.Get(), &open_file) != 0) return MapErrno(errno);
  }
  // The lookup's own look at the name answers unless a link stands there to follow.
  const HostName name = LookUpHostName(dos_name);
  if (name.seen == HostName::Seen::kMissing) return kErrNone;
  struct stat named = name.status;
  if (name.seen != HostName::Seen::kPresent || S_ISLNK(named.st_mode)) {
    if (stat(name.path.c_str(), &named) != 0) return errno == ENOENT ? uint16_t{kErrNone} : MapErrno(errno);
  }
  same = named.st_dev == open_file.st_dev && named.st_ino == open_file.st_ino;
  return kErrNone;
}

uint16_t DosFileId(uint16_t handle, uint64_t& device, uint64_t& inode) {
  struct stat open_file {};
  std::lock_guard<std::mutex> guard(table_mutex);
  HandleEntry* entry = FindHandle(handle);
  if (!entry) return kErrInvalidHandle;
  if (fstat(entry->fd.Get(), &open_file) != 0) return MapErrno(errno);
  device = open_file.st_dev;
  inode = open_file.st_ino;
  return kErrNone;
}

namespace {

// The stamp of a file as stat gave it, settled by the clock of now.
uint16_t StampOf(const struct stat& info, FileStamp& stamp) {
  constexpr int64_t kNsPerSecond = 1000000000;
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.size = static_cast<uint64_t>(info.st_size);
  stamp.modified_ns = int64_t{info.st_mtim.tv_sec} * kNsPerSecond + info.st_mtim.tv_nsec;
  stamp.changed_ns = int64_t{info.st_ctim.tv_sec} * kNsPerSecond + info.st_ctim.tv_nsec;
  timespec now {};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return MapErrno(errno);
  const int64_t now_ns = int64_t{now.tv_sec} * kNsPerSecond + now.tv_nsec + stamp_clock_shift_ns;
  stamp.settled = now_ns - std::max(stamp.modified_ns, stamp.changed_ns) >= kNsPerSecond;
  return kErrNone;
}

}  // namespace

uint16_t DosFileStamp(uint16_t handle, FileStamp& stamp) {
  struct stat open_file {};
  std::lock_guard<std::mutex> guard(table_mutex);
  HandleEntry* entry = FindHandle(handle);
  if (!entry) return kErrInvalidHandle;
  if (fstat(entry->fd.Get(), &open_file) != 0) return MapErrno(errno);
  return StampOf(open_file, stamp);
}

uint16_t DosDirectoryStamp(std::string_view dos_name, FileStamp& stamp) {
  const std::size_t slash = dos_name.find_last_of("\\/");
  std::string directory = ".";
  if (slash == 0) directory = "/";
  if (slash != std::string_view::npos && slash > 0) directory = HostPath(dos_name.substr(0, slash));
  struct stat info {};
  if (stat(directory.c_str(), &info) != 0) return MapErrno(errno);
  if (!S_ISDIR(info.st_mode)) return kErrPathNotFound;
  return StampOf(info, stamp);
}

uint64_t DosCommitCount() { return commit_count; }

void ForceClassicRecordLocks(bool on) { platform::lock::ForceClassicLocks(on); }

void ShiftStampClock(int64_t ns) { stamp_clock_shift_ns = ns; }

}  // namespace platform::dos
