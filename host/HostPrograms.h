// The interpreter runner and the attached console as the stand-in's program runner;
// the program's main installs it.
#pragma once

#include "platform/dos/ProgramRunner.h"

namespace host {

platform::dos::ProgramRunner& HostPrograms();

}  // namespace host
