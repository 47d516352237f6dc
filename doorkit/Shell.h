// The sysop's DOS shell: the caller is told to wait while the command interpreter runs.
#pragma once

namespace doorkit {

void DosShell();

// Makes Alt-D on the local keyboard open the shell; the kit's start-up calls it.
void RegisterShellKey();

}  // namespace doorkit
