// The number rule and the "security,time" pair lines of the configuration file, as the
// door and the bank checker both read them.
#pragma once

#include <cstdint>
#include <optional>
#include <limits>
#include <string_view>

namespace formats {

// Whether a number the file gives fits the door's 16-bit values.
constexpr bool InInt16Range(int32_t value) {
  return value >= std::numeric_limits<int16_t>::min() && value <= std::numeric_limits<int16_t>::max();
}

// A text as a 16-bit number the way pair lines and typed amounts are taken: leading
// blanks skipped, an optional sign, decimal digits or "$" and hex digits. Anything
// else, an empty text, or a value outside -32768..32767 gives 0.
int16_t TextToInt16(std::string_view text);

// One "security,time" line split at its first comma and converted; nullopt for a line
// without a comma (a remark), which is passed over, and for a NAME=value setting line.
struct SecurityPair {
  int16_t security = 0;
  int16_t time = 0;
};
std::optional<SecurityPair> ParseSecurityPair(std::string_view line);

}  // namespace formats
