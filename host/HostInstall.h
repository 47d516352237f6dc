// Puts the Linux host under the PC stand-in: its clock, the sysop's keyboard, terminal
// and console text, the views of the screen, the program runner, the lines behind the
// COM ports and the termination wake-up.
// Each program's main calls it once, first.
#pragma once

namespace host {

void InstallHost();

}  // namespace host
