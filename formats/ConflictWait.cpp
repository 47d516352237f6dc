// Short waits that back off, bounded by their sum, so the bound does not depend on
// how long each attempt itself takes.
#include "formats/ConflictWait.h"

#include <algorithm>

#include "platform/Halt.h"
#include "platform/clock/Clock.h"
#include "platform/dos/DosFile.h"

namespace formats {
namespace dos = platform::dos;

bool IsSharingConflict(uint16_t dos_result) {
  return dos_result == dos::kErrAccessDenied || dos_result == dos::kErrSharingViolation ||
         dos_result == dos::kErrCriticalGeneralFailure;
}

bool ConflictWait::Pause() {
  platform::CheckTermination();
  if (waited_ms_ >= kConflictWaitBoundMs) return false;
  if (!noticed_ && waited_ms_ >= kConflictNoticeAfterMs) {
    noticed_ = true;
    if (notice_ != nullptr && *notice_) (*notice_)();
  }
  const uint32_t step = std::min(next_ms_, kConflictWaitBoundMs - waited_ms_);
  platform::GetClock().Delay(step);
  waited_ms_ += step;
  next_ms_ = std::min(next_ms_ * 2, kLongestConflictDelayMs);
  platform::CheckTermination();
  return true;
}

}  // namespace formats
