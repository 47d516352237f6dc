// Code page 437, the PC character set, and its Unicode forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::text {

// The Unicode code point of a code page 437 glyph (0-31 as their PC pictures).
char32_t Cp437ToUnicode(uint8_t ch);

// UTF-8 text of cp437 bytes, each byte as its glyph (control bytes included).
std::string Cp437ToUtf8(std::string_view cp437);

// The cp437 byte of a code point, or '?' when the code page has none. Code points
// below 80h are their own byte (controls stay controls).
uint8_t UnicodeToCp437(char32_t code_point);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t code_point);

}  // namespace platform::text
