// The rule for the minutes typed into the edit prompt.
#pragma once

#include <cstdint>
#include <string_view>

namespace editor {

enum class TimeInputKind { kEmpty, kValue, kInvalid };

struct TimeInput {
  TimeInputKind kind = TimeInputKind::kInvalid;
  int16_t value = 0;
};

// Empty input changes nothing. Otherwise only decimal digits count, and the value
// must fit TimeStored (0-32767): blanks, signs, letters and larger values are invalid.
TimeInput ParseTimeInput(std::string_view text);

}  // namespace editor
