// The drop-file readers: each reads its file from DropPath into the session record
// or ends the program with its message.
#pragma once

#include <string>
#include <string_view>

namespace doorkit {

// Line-oriented drop files, by BBS type: GAP (DOOR.SYS), RBBS (DORINFO1.DEF),
// WC (CALLINFO.BBS), SF (SFDOORS.DAT), WWIV (CHAIN.TXT), VORLAN (VORLAN.SYS).
void ReadDoorSys();
void ReadDorinfo();
void ReadCallinfo();
void ReadSfdoors();
void ReadChainTxt();
void ReadVorlanSys();
// DOOR32: DOOR32.SYS, whose caller may be on an inherited telnet socket, a serial port
// or device, or the program's own standard input and output.
void ReadDoor32Sys();
// PCB: the first record of PCBOARD.SYS and the caller's record in USERS.
void ReadPcboardSys();

// The text without the space characters (code 32) at its start and end; every other
// character, NUL and control characters included, stays.
std::string TrimBlanks(std::string_view text);

}  // namespace doorkit
