// Digits only, within the 16-bit signed range of TimeStored.
#include "editor/TimeInput.h"

namespace editor {

TimeInput ParseTimeInput(std::string_view text) {
  if (text.empty()) return TimeInput{TimeInputKind::kEmpty, 0};
  int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return TimeInput{};
    value = value * 10 + (c - '0');
    if (value > INT16_MAX) return TimeInput{};
  }
  return TimeInput{TimeInputKind::kValue, static_cast<int16_t>(value)};
}

}  // namespace editor
