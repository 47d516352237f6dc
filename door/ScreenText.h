// The door's screen helpers shared by the menu, the transactions and the fatal-error
// display: centred lines, numbers as text and the farewell line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace door {

// Writes text centred on an 80-column line in the given colours, then puts the colour
// that was current before back. CenterLn ends the line, CenterWrite does not.
void CenterLn(int16_t foreground, int16_t background, std::string_view text);
void CenterWrite(int16_t foreground, int16_t background, std::string_view text);

// Decimal digits with a leading "-" for negative values, no blanks.
std::string IntToStr(int16_t value);

// "Returning you to <BBS name>. . ." in yellow.
void ShowFarewell();

}  // namespace door
