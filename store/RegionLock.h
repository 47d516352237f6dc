// Byte-range locks on the bank file that wait out other processes' locks. Whether
// locks are taken at all (SHARE loaded) is the caller's decision.
#pragma once

#include <cstdint>

#include "store/ConflictWait.h"

namespace store {

// Locks [offset, offset + length) for this handle alone, against readers and
// writers; 0 on success, else the DOS error of the last attempt once the wait is
// spent.
uint16_t LockRange(uint16_t handle, uint32_t offset, uint32_t length, const WaitNotice* notice = nullptr);
// A reader's lock: it keeps writers out and lets other readers in.
uint16_t LockRangeShared(uint16_t handle, uint32_t offset, uint32_t length, const WaitNotice* notice = nullptr);
// One attempt at a reader's lock, no wait: true when it is held.
bool TryLockRangeShared(uint16_t handle, uint32_t offset, uint32_t length);
// Releases a range; its outcome is not examined (a failed unlock goes with the close).
void UnlockRange(uint16_t handle, uint32_t offset, uint32_t length);

}  // namespace store
