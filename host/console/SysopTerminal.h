// Whose the program's own terminal is. The door's terminal is the sysop's console only
// when the sysop says so (a local logon, or MINVAULT_SYSOP_CONSOLE=1); otherwise it may
// be the caller's (a BBS that runs its doors on a pseudo-terminal), and nothing meant
// for the sysop alone (status bar, sysop prompts, beeps, the shell) may reach it.
#pragma once

#include <string>

#include "platform/screen/LocalTerminal.h"

namespace host::console {

// Set by the door once it knows; true until then (start-up errors before the drop
// file is read go to the terminal, as DOS showed them) and in the editor.
void SetTerminalIsSysops(bool sysops);
// False also while some port's line is the program's standard input and output.
bool TerminalIsSysops();

// Whether the terminal on standard input and output can show the local screen; false
// with problem set to why not (no terminal, TERM unset, a type the system does not
// know, one that cannot place the cursor).
bool TerminalUsable(std::string& problem);

// The terminal's size in columns and rows; false when it does not say.
bool TerminalSize(int& cols, int& rows);

}  // namespace host::console
