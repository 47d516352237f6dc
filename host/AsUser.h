// The host's runner of work as another user: a child process drops to the user's
// uid, primary group and groups, does the work and sends its result back through a
// pipe; one still running at the limit is killed.
#pragma once

#include "platform/process/AsUser.h"

namespace host {

platform::process::AsUserRunner& HostAsUserRunner();

}  // namespace host
