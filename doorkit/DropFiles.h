// The drop-file readers: each reads its file from DropPath into the session record
// or ends the program with its message.
#pragma once

#include <string>
#include <string_view>

void ReadDoorSys();
void ReadDorinfo();
void ReadCallinfo();
void ReadSfdoors();
void ReadPcboardSys();
void ReadChainTxt();
void ReadVorlanSys();
std::string TrimBlanks(std::string_view text);
