// The one place the program sleeps: poll() on the descriptors that bring input (the
// local terminal, console sockets) and on a wake pipe that reader threads signal.
#pragma once

#include <chrono>

namespace host {

// Adds or removes a descriptor whose readability ends an idle wait.
void AddWaitFd(int fd);
void RemoveWaitFd(int fd);

// Ends the current or the next idle wait; safe from any thread and from signal handlers.
void WakeWaiter();

// Work to finish before the program sleeps: host lines hand what they gathered to the
// host, so whoever the program waits on has seen all it was sent. Each runs on the
// sleeping thread; removing one waits until it is no longer running.
using BeforeWaitFn = void (*)(void* context);
void AddBeforeWait(BeforeWaitFn fn, void* context);
void RemoveBeforeWait(BeforeWaitFn fn, void* context);
// Runs them; WaitForActivity does so first, and every other sleep calls it itself.
void RunBeforeWait();

// Sleeps until a registered descriptor is readable, WakeWaiter is called, or
// timeout_ms passes. Returns true when woken by input rather than the timeout.
bool WaitForActivity(int timeout_ms);

// Whether a registered descriptor's reader should look at it now, for readers that need
// not look on every call: true while no wait has polled it since it was added, true
// once per wait that found it readable (the reader then takes all it has), and true
// when what the last wait found is older than quiet_holds_for (the program slept
// without the wait set, or is busy), so a new arrival is never left for long. An
// unregistered descriptor is always worth a look.
bool TakeWaitFdReadable(int fd, std::chrono::milliseconds quiet_holds_for = std::chrono::milliseconds(100));

}  // namespace host
