// Every failed lock attempt is waited on, as DOS lock violations pass.
#include "store/RegionLock.h"

#include "platform/dos/DosFile.h"

namespace store {
namespace {

// Unlike RetrySharingConflicts this does not look at which error came back: each one is retried
// until the bound is spent.
template <typename LockCall>
uint16_t LockWithWait(LockCall lock, const WaitNotice* notice) {
  ConflictWait wait(notice);
  for (;;) {
    const uint16_t result = lock();
    // The first attempt comes before any pause, so a free range costs no wait.
    if (result == platform::dos::kErrNone || !wait.Pause()) return result;
  }
}

}  // namespace

uint16_t LockRange(uint16_t handle, uint32_t offset, uint32_t length, const WaitNotice* notice) {
  return LockWithWait([&] { return platform::dos::DosLockRegion(handle, offset, length); }, notice);
}

uint16_t LockRangeShared(uint16_t handle, uint32_t offset, uint32_t length, const WaitNotice* notice) {
  return LockWithWait([&] { return platform::dos::DosLockRegionShared(handle, offset, length); }, notice);
}

// False covers every failure, a range held by a writer as well as a handle that DOS refuses, and
// the error code is not kept.
bool TryLockRangeShared(uint16_t handle, uint32_t offset, uint32_t length) {
  return platform::dos::DosLockRegionShared(handle, offset, length) == platform::dos::kErrNone;
}

void UnlockRange(uint16_t handle, uint32_t offset, uint32_t length) {
  static_cast<void>(platform::dos::DosUnlockRegion(handle, offset, length));
}

}  // namespace store
