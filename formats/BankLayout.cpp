// Seeks and sizes of the bank file on DOS handles.
#include "formats/BankLayout.h"

#include "platform/dos/DosFile.h"

namespace formats {

// Measures an open bank file and moves its handle, turning DOS error codes into false. Sizes are
// widened to 64 bits on the way out, and offsets are narrowed to 32 bits only after a range check.
bool BankFileSize(uint16_t handle, uint64_t& size) {
  uint32_t bytes = 0;
  if (platform::dos::DosFileSize(handle, bytes) != platform::dos::kErrNone) return false;
  size = bytes;
  return true;
}

bool SeekTo(uint16_t handle, uint64_t offset) {
  if (offset > UINT32_MAX) return false;
  const auto target = static_cast<uint32_t>(offset);
  uint32_t position = 0;
  if (target > static_cast<uint32_t>(INT32_MAX)) {
    if (platform::dos::DosSeek(handle, INT32_MAX, platform::dos::SeekOrigin::kBegin, position) !=
        platform::dos::kErrNone)
      return false;
    // An offset of 3000000000 goes first to 2147483647, then 852516353 further from there.
    const auto rest = static_cast<int32_t>(target - static_cast<uint32_t>(INT32_MAX));
    if (platform::dos::DosSeek(handle, rest, platform::dos::SeekOrigin::kCurrent, position) !=
        platform::dos::kErrNone)
      return false;
  } else if (platform::dos::DosSeek(handle, static_cast<int32_t>(target), platform::dos::SeekOrigin::kBegin,
                                    position) != platform::dos::kErrNone) {
    return false;
  }
  // The position DOS reports must match too, not the error code alone.
  return position == target;
}

}  // namespace formats
