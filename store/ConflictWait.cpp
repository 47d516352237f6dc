// Short waits that back off, bounded by their sum, so the bound does not depend on
// how long each attempt itself takes.
#include "store/ConflictWait.h"

#include <algorithm>

#include "platform/Halt.h"
#include "platform/clock/Clock.h"
#include "platform/dos/DosFile.h"

namespace store {

bool IsSharingConflict(uint16_t dos_result) {
  return dos_result == platform::dos::kErrAccessDenied || dos_result == platform::dos::kErrSharingViolation ||
         dos_result == platform::dos::kErrCriticalGeneralFailure;
}

bool ConflictWait::Pause() {
  platform::CheckTermination();
  constexpr uint64_t kBoundUs = uint64_t{kConflictWaitBoundMs} * 1000;
  if (waited_us_ >= kBoundUs) return false;
  if (!noticed_ && waited_us_ >= uint64_t{kConflictNoticeAfterMs} * 1000) {
    noticed_ = true;
    if (notice_ != nullptr && *notice_) (*notice_)();
  }
  const auto step = static_cast<uint32_t>(std::min<uint64_t>(next_us_, kBoundUs - waited_us_));
  platform::clock::GetClock().DelayMicros(step);
  waited_us_ += step;
  next_us_ = std::min(next_us_ * 2, kLongestConflictDelayMs * 1000);
  platform::CheckTermination();
  return true;
}

}  // namespace store
