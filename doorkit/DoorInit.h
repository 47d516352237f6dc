// Kit start-up and shut-down: the command line, configuration lines 1-5, the local
// logon or the drop file, the port, the screen and the status bar; DoorExit at the end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/text/UpperCase.h"

void DoorInit(int argc, char** argv);
void DoorExit();
void ReadConfig();
bool FileExists(std::string_view name);
// A copy with the letters a-z made A-Z.
using platform::UpperStr;

// The command line as DoorInit received it (parameter 0 is the program).
const std::vector<std::string>& DoorParams();

// A start-up error in the kit's style: two BEL characters, the character 254, the
// text and a line end, on the local screen only; then the program ends with code 0.
[[noreturn]] void KitFatal(std::string_view text_after_254);
// A start-up note in the same style without the BELs; the program goes on.
void KitNote(std::string_view text_after_254);
