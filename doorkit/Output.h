// Text output and colour: every string goes to the local screen through the kit's own
// ANSI interpreter and, for a remote caller, unchanged to the serial driver.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace doorkit {

void DoorWrite(std::string_view text);
void DoorWriteLn(std::string_view text);
void DoorBell();
void DoorColor(int16_t foreground, int16_t background);
int16_t DoorFg();
int16_t DoorBg();
void DoorClrScr();
void DoorGotoXY(int16_t column, int16_t row);

std::string AnsiColorSequence(uint16_t attribute);
void LocalColor(int16_t foreground, int16_t background);
void LocalWrite(std::string_view text);
void LocalWriteChar(char c);

// Empties the interpreter's escape buffer and puts the saved cursor back to 1,1
// (program start state); for tests.
void ResetLocalInterpreter();

}  // namespace doorkit
