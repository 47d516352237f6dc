// The one place the program sleeps: poll() on the descriptors that bring input (the
// local terminal, console sockets) and on a wake pipe that reader threads signal.
#pragma once

namespace platform {

// Adds or removes a descriptor whose readability ends an idle wait.
void AddWaitFd(int fd);
void RemoveWaitFd(int fd);

// Ends the current or the next idle wait; safe from any thread and from signal handlers.
void WakeWaiter();

// Sleeps until a registered descriptor is readable, WakeWaiter is called, or
// timeout_ms passes. Returns true when woken by input rather than the timeout.
bool WaitForActivity(int timeout_ms);

}  // namespace platform
