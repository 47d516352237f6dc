// The configuration file's number rule and pair lines (see ConfigLines.h).
#include "formats/ConfigLines.h"

#include "platform/dos/Setting.h"
#include "platform/dos/TextFile.h"

namespace formats {

int16_t TextToInt16(std::string_view text) {
  const std::string_view::size_type first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return 0;
  int32_t value = 0;
  if (!platform::dos::ParseNumber(text.substr(first), value)) return 0;
  // Beyond the 16-bit range the text does not stand for a value the door can keep;
  // it counts as 0 like any other text that is not a number.
  if (!InInt16Range(value)) return 0;
  return static_cast<int16_t>(value);
}

std::optional<SecurityPair> ParseSecurityPair(std::string_view line) {
  // A setting such as MINVAULT_HANDBACK=result,moduser holds a comma but is no pair.
  if (platform::dos::ParseSettingLine(line)) return std::nullopt;
  const std::string_view::size_type comma = line.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  return SecurityPair{TextToInt16(line.substr(0, comma)), TextToInt16(line.substr(comma + 1))};
}

}  // namespace formats
