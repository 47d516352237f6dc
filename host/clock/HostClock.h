// The host's clock: the system clock whose delays and idle waits first let the
// screen's views draw and the lines hand over what they gathered, that serves the lines
// while it sleeps, and whose idle wait ends as soon as input arrives (the wait set).
#pragma once

#include "platform/clock/Clock.h"

namespace host::clock {

platform::clock::Clock& HostClock();

}  // namespace host::clock
