// ASCII upper case as the DOS-era code knows it: only the letters a-z become A-Z;
// every other byte, the PC character set's accented letters too, stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace platform::text {

constexpr char UpCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string UpperStr(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpCase(c);
  return upper;
}

}  // namespace platform::text
