// Byte-range locks on a host descriptor, the one place that speaks the kernel's lock
// calls. One rule for every locked file: open-file-description locks where the file
// system takes them (they belong to the open file, so threads and several handles of
// one process exclude each other), classic record locks where it does not (they
// belong to the process: its own locks never conflict with each other, and closing
// any descriptor of the file drops them all).
#pragma once

#include <sys/types.h>

namespace platform::lock {

enum class LockRule { kOpenFileDescription, kClassic };
enum class LockMode { kShared, kExclusive };
enum class LockWait { kTry, kWait };

// The rule for the file system the descriptor's file is on.
LockRule LockRuleFor(int fd);

// LockRuleFor without a probe of its own, for a descriptor about to be locked anyway:
// the first lock call is made under RuleToTry(), and RuleRefused tells from its result
// that the file system refuses that rule, so the call is made again with classic
// locks. Both together answer as LockRuleFor does.
LockRule RuleToTry();
bool RuleRefused(LockRule tried, int error);

// Tests only: classic locks for every descriptor asked about from now on, as on a
// file system that refuses open-file-description locks.
void ForceClassicLocks(bool on);

// Locks [start, start + length) (length 0: to the end of the file, however far it
// grows); 0 or the errno of the refusal (EAGAIN or EACCES: another owner holds a
// conflicting lock). A signal does not cut a wait short.
int LockRange(int fd, LockRule rule, off_t start, off_t length, LockMode mode, LockWait wait);
// 0 or the errno.
int UnlockRange(int fd, LockRule rule, off_t start, off_t length);

// Whether another owner holds a lock on any byte of the range that a lock of `mode`
// would meet (kExclusive: any lock; kShared: a writer's); 0 or the errno.
int OtherLockPresent(int fd, LockRule rule, off_t start, off_t length, LockMode mode, bool& present);

// As OtherLockPresent, with the extent of the one such lock the kernel names when
// there is any ([start, start + length), length 0: to the end of the file). Which of
// several it names is the kernel's choice.
struct OtherLock {
  bool present = false;
  off_t start = 0;
  off_t length = 0;
};
int FindOtherLock(int fd, LockRule rule, off_t start, off_t length, LockMode mode, OtherLock& found);

// A whole-file lock of the flock(2) kind, the kind some BBSes take on their own
// record files (WWIV's user.lst): it belongs to the open file and meets only other
// whole-file locks. 0 or the errno (EWOULDBLOCK with kTry: another holder).
int LockWholeFile(int fd, LockMode mode, LockWait wait);

}  // namespace platform::lock
