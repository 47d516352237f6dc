// Conflicts are retried once a second for 60 attempts.
#include "formats/ConflictWait.h"

#include "platform/clock/Clock.h"
#include "platform/dos/DosFile.h"

namespace formats {
namespace dos = platform::dos;

bool IsSharingConflict(uint16_t dos_result) {
  return dos_result == dos::kErrAccessDenied || dos_result == dos::kErrSharingViolation ||
         dos_result == dos::kErrCriticalGeneralFailure;
}

bool ConflictWait::Pause() {
  platform::GetClock().Delay(kConflictRetryDelayMs);
  return ++waits_ < kConflictAttempts;
}

}  // namespace formats
