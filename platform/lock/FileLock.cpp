// Byte-range locks (see FileLock.h).
#include "platform/lock/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <atomic>
#include <cerrno>

namespace platform::lock {

namespace {

// Read only when a rule is chosen, so a caller already holding a LockRule keeps locking under that
// one.
std::atomic<bool> force_classic{false};

struct flock Region(short type, off_t start, off_t length) {
  struct flock region {};
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = start;
  region.l_len = length;
  region.l_pid = 0;  // must be 0 for open-file-description locks
  return region;
}

int SetCommand(LockRule rule, LockWait wait) {
  if (rule == LockRule::kClassic) return wait == LockWait::kWait ? F_SETLKW : F_SETLK;
  return wait == LockWait::kWait ? F_OFD_SETLKW : F_OFD_SETLK;
}

// Taking the region by value lets callers pass a temporary. EINTR restarts the call, and other
// failures come back as the errno value.
int Set(int fd, int command, struct flock region) {
  int result;
  do {
    result = ::fcntl(fd, command, &region);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

// The kernel wants a descriptor open for reading for F_RDLCK and for writing for F_WRLCK;
// otherwise setting the lock fails with EBADF.
short TypeOf(LockMode mode) { return mode == LockMode::kShared ? F_RDLCK : F_WRLCK; }

}  // namespace

LockRule LockRuleFor(int fd) {
  if (force_classic) return LockRule::kClassic;
  struct flock probe = Region(F_WRLCK, 0, 1);
  // The query places no lock. Only EINVAL selects classic locks; after another error, such as
  // EBADF, the rule stays and the later lock call reports it.
  if (::fcntl(fd, F_OFD_GETLK, &probe) == 0 || errno != EINVAL) return LockRule::kOpenFileDescription;
  return LockRule::kClassic;
}

LockRule RuleToTry() { return force_classic ? LockRule::kClassic : LockRule::kOpenFileDescription; }

// EINVAL under the classic rule is a real error, so a caller retries at most once.
bool RuleRefused(LockRule tried, int error) { return tried == LockRule::kOpenFileDescription && error == EINVAL; }

void ForceClassicLocks(bool on) { force_classic = on; }

int LockRange(int fd, LockRule rule, off_t start, off_t length, LockMode mode, LockWait wait) {
  return Set(fd, SetCommand(rule, wait), Region(TypeOf(mode), start, length));
}

int UnlockRange(int fd, LockRule rule, off_t start, off_t length) {
  // Unlocking never waits for another owner, so the non-blocking command is enough.
  return Set(fd, SetCommand(rule, LockWait::kTry), Region(F_UNLCK, start, length));
}

int FindOtherLock(int fd, LockRule rule, off_t start, off_t length, LockMode mode, OtherLock& found) {
  struct flock region = Region(TypeOf(mode), start, length);
  if (::fcntl(fd, rule == LockRule::kClassic ? F_GETLK : F_OFD_GETLK, &region) != 0) return errno;
  // The kernel sets l_type to F_UNLCK when nothing conflicts and leaves the other fields alone, so
  // start and length then merely repeat the question.
  found.present = region.l_type != F_UNLCK;
  found.start = region.l_start;
  found.length = region.l_len;
  return 0;
}

int OtherLockPresent(int fd, LockRule rule, off_t start, off_t length, LockMode mode, bool& present) {
  OtherLock found;
  const int error = FindOtherLock(fd, rule, start, length, mode, found);
  // On failure the caller's present keeps its old value.
  if (error == 0) present = found.present;
  return error;
}

int LockWholeFile(int fd, LockMode mode, LockWait wait) {
  const int operation = (mode == LockMode::kShared ? LOCK_SH : LOCK_EX) | (wait == LockWait::kTry ? LOCK_NB : 0);
  int result;
  do {
    result = ::flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

}  // namespace platform::lock
