// The sysop's status bar on rows 24-25: the caller and the minutes, or the sysop's
// key summary.
#pragma once

namespace doorkit {

// False: the bar shows the caller and the minutes; true: the sysop's key summary.
extern bool StatusHelp;

void StatusLine(bool clear_first);

}  // namespace doorkit
