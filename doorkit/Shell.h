// The sysop's DOS shell: the caller is told to wait while the command interpreter runs.
#pragma once

void DosShell();
