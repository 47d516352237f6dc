// The rule for waiting out another process's hold on the bank file: which DOS results
// are a sharing conflict that may pass, and how long a conflict is waited out before
// it counts as a failure.
#pragma once

#include <cstdint>

namespace formats {

constexpr int kConflictAttempts = 60;
constexpr uint32_t kConflictRetryDelayMs = 1000;

// Access denied, sharing violation, and the critical error "general failure" (150 +
// 12) are another process's hold; every other failure is final at once.
bool IsSharingConflict(uint16_t dos_result);

// The waits between the attempts of one operation.
class ConflictWait {
 public:
  // Waits before the next attempt; false once the attempts are spent.
  bool Pause();

 private:
  int waits_ = 0;
};

// Runs attempt() until it gives something other than a sharing conflict or the wait
// is spent; the DOS result of the last attempt.
template <typename Attempt>
uint16_t RetrySharingConflicts(Attempt attempt) {
  ConflictWait wait;
  for (;;) {
    const uint16_t result = attempt();
    if (!IsSharingConflict(result) || !wait.Pause()) return result;
  }
}

}  // namespace formats
