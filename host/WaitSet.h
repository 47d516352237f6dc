// The one place the program sleeps: poll() on the descriptors that bring input (the
// local terminal, console sockets), on the host lines behind the serial ports (their
// input and output, served on the sleeping thread), and on a wake pipe that other
// threads and signal handlers signal.
#pragma once

#include <poll.h>

#include <chrono>
#include <vector>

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

// A host line, polled by every sleep of the program's thread as a PC emulator polls its
// host devices: the line names the descriptors it wants polled, each time anew, and is
// served with what poll found, on the sleeping thread (the one thread that drives the
// UARTs). Added and removed by that thread.
class WaitSource {
 public:
  virtual ~WaitSource() = default;
  // Appends the descriptors to poll and may shorten the wait (to its own next look);
  // true when it already has news for the program (then the wait does not sleep).
  virtual bool PreparePoll(std::vector<pollfd>& fds, int& timeout_ms) = 0;
  // What poll found of the descriptors it appended (revents 0 after a time-out); true
  // when it brought news for the program: received bytes, room for output, a changed
  // modem signal.
  virtual bool ServePoll(const pollfd* fds, size_t count) = 0;
};
void AddWaitSource(WaitSource* source);
void RemoveWaitSource(WaitSource* source);

// Sleeps until a registered descriptor is readable, a wait source brings news,
// WakeWaiter is called, or timeout_ms passes. Returns true when woken by input or news
// rather than the timeout.
bool WaitForActivity(int timeout_ms);

// Sleeps timeout_ms in all while the wait sources are served: a delay during which the
// lines keep receiving and sending. Registered input descriptors do not end it.
void SleepServingLines(int timeout_ms);

// Whether a registered descriptor's reader should look at it now, for readers that need
// not look on every call: true while no wait has polled it since it was added, true
// once per wait that found it readable (the reader then takes all it has), and true
// when what the last wait found is older than quiet_holds_for (the program slept
// without the wait set, or is busy), so a new arrival is never left for long. An
// unregistered descriptor is always worth a look.
bool TakeWaitFdReadable(int fd, std::chrono::milliseconds quiet_holds_for = std::chrono::milliseconds(100));

}  // namespace host
