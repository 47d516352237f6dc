// Every failed lock attempt is waited on, as DOS lock violations pass.
#include "formats/RegionLock.h"

#include "formats/ConflictWait.h"
#include "platform/dos/DosFile.h"

namespace formats {
namespace dos = platform::dos;

uint16_t LockRange(uint16_t handle, uint32_t offset, uint32_t length) {
  ConflictWait wait;
  for (;;) {
    const uint16_t result = dos::DosLockRegion(handle, offset, length);
    if (result == dos::kErrNone || !wait.Pause()) return result;
  }
}

void UnlockRange(uint16_t handle, uint32_t offset, uint32_t length) {
  static_cast<void>(dos::DosUnlockRegion(handle, offset, length));
}

}  // namespace formats
