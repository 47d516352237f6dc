// The rule for waiting out another process's hold on the bank file: which DOS results
// are a sharing conflict that may pass, and how long a conflict is waited out before
// it counts as a failure.
#pragma once

#include <cstdint>
#include <functional>

namespace store {

// A conflict is waited out for this long in all, then the operation fails.
constexpr uint32_t kConflictWaitBoundMs = 60000;
// The waits between attempts start short and double up to this, so a hold of a moment
// (another node reading or writing a record) costs about as long as it lasts, a hold
// that ends is noticed within a tenth of a second, and a termination request as quickly.
constexpr uint32_t kFirstConflictDelayUs = 50;
constexpr uint32_t kLongestConflictDelayMs = 100;
// A wait this long is worth telling the person in front of the screen about.
constexpr uint32_t kConflictNoticeAfterMs = 200;

// Access denied, sharing violation, and the critical error "general failure" (150 +
// 12) are another process's hold; every other failure is final at once.
bool IsSharingConflict(uint16_t dos_result);

// Called once when a wait has lasted kConflictNoticeAfterMs.
using WaitNotice = std::function<void()>;

// The waits between the attempts of one operation.
class ConflictWait {
 public:
  explicit ConflictWait(const WaitNotice* notice = nullptr) : notice_(notice) {}

  // Waits before the next attempt; false once the bound is spent. A termination
  // request (SIGTERM, SIGHUP) ends the program from here.
  bool Pause();

 private:
  const WaitNotice* notice_;
  uint64_t waited_us_ = 0;
  uint32_t next_us_ = kFirstConflictDelayUs;
  bool noticed_ = false;
};

// Runs attempt() until it gives something other than a sharing conflict or the wait
// is spent; the DOS result of the last attempt.
template <typename Attempt>
uint16_t RetrySharingConflicts(Attempt attempt, const WaitNotice* notice = nullptr) {
  ConflictWait wait(notice);
  for (;;) {
    const uint16_t result = attempt();
    if (!IsSharingConflict(result) || !wait.Pause()) return result;
  }
}

}  // namespace store
