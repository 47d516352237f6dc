// The idle wait of the host: poll() over the registered input descriptors and a wake
// pipe. WakeWaiter only writes one byte to the pipe, so signal handlers and reader
// threads may call it; the waiter drains the pipe after it wakes. Each wait keeps what
// poll() said of every descriptor, so a reader can skip one that has nothing.
#include "host/WaitSet.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <vector>

#include "platform/file/UniqueFd.h"

namespace host {
namespace {

class WakePipe {
 public:
  WakePipe() {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
      read_fd_ = platform::file::UniqueFd(fds[0]);
      write_fd_ = platform::file::UniqueFd(fds[1]);
    }
  }
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;

  int ReadFd() const { return read_fd_.Get(); }

  // Async-signal-safe: one write(), errno kept. A full pipe already means "wake up".
  void Signal() const {
    if (!write_fd_.Valid()) return;
    const int saved_errno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(write_fd_.Get(), &byte, 1);
    errno = saved_errno;
  }

  void Drain() const {
    if (!read_fd_.Valid()) return;
    char bytes[64];
    // A short read took all there was.
    ssize_t got = 0;
    do {
      got = read(read_fd_.Get(), bytes, sizeof bytes);
    } while (got == static_cast<ssize_t>(sizeof bytes) || (got < 0 && errno == EINTR));
  }

 private:
  platform::file::UniqueFd read_fd_;
  platform::file::UniqueFd write_fd_;
};

// Created before main runs (and before any handler is installed), so the signal
// handler never triggers its construction.
WakePipe wake_pipe;

std::mutex& FdsMutex() {
  static std::mutex mutex;
  return mutex;
}

using SteadyClock = std::chrono::steady_clock;

// What the last wait found of a descriptor.
enum class Readiness { NotPolled, Readable, Quiet };

struct WaitFd {
  int fd;
  Readiness readiness;
  SteadyClock::time_point since{};  // when Quiet was found or last looked past
};

std::vector<WaitFd>& WaitFds() {
  static std::vector<WaitFd> fds;
  return fds;
}

WaitFd* Find(int fd) {
  for (WaitFd& entry : WaitFds()) {
    if (entry.fd == fd) return &entry;
  }
  return nullptr;
}

struct BeforeWait {
  BeforeWaitFn fn;
  void* context;
};

// Held while the list runs, so a line that removes itself is never called afterwards.
std::recursive_mutex& BeforeWaitMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

std::vector<BeforeWait>& BeforeWaits() {
  static std::vector<BeforeWait> list;
  return list;
}

}  // namespace

void AddBeforeWait(BeforeWaitFn fn, void* context) {
  if (fn == nullptr) return;
  std::lock_guard lock(BeforeWaitMutex());
  BeforeWaits().push_back(BeforeWait{fn, context});
}

void RemoveBeforeWait(BeforeWaitFn fn, void* context) {
  std::lock_guard lock(BeforeWaitMutex());
  std::erase_if(BeforeWaits(), [&](const BeforeWait& entry) {
    return entry.fn == fn && entry.context == context;
  });
}

void RunBeforeWait() {
  std::lock_guard lock(BeforeWaitMutex());
  // By index: a function may add or remove entries of its own.
  for (size_t i = 0; i < BeforeWaits().size(); ++i) {
    const BeforeWait entry = BeforeWaits()[i];
    entry.fn(entry.context);
  }
}

void AddWaitFd(int fd) {
  if (fd < 0) return;
  std::lock_guard<std::mutex> lock(FdsMutex());
  // A descriptor (re)added is unknown until a wait polls it.
  if (WaitFd* entry = Find(fd)) {
    entry->readiness = Readiness::NotPolled;
  } else {
    WaitFds().push_back(WaitFd{fd, Readiness::NotPolled});
  }
}

void RemoveWaitFd(int fd) {
  std::lock_guard<std::mutex> lock(FdsMutex());
  std::erase_if(WaitFds(), [fd](const WaitFd& entry) { return entry.fd == fd; });
}

void WakeWaiter() { wake_pipe.Signal(); }

bool WaitForActivity(int timeout_ms) {
  RunBeforeWait();
  std::vector<pollfd> poll_fds;
  {
    std::lock_guard<std::mutex> lock(FdsMutex());
    for (const WaitFd& entry : WaitFds()) poll_fds.push_back(pollfd{entry.fd, POLLIN, 0});
  }
  if (wake_pipe.ReadFd() >= 0) poll_fds.push_back(pollfd{wake_pipe.ReadFd(), POLLIN, 0});
  const int ready = poll(poll_fds.data(), poll_fds.size(), std::max(timeout_ms, 0));
  if (ready < 0) {
    // A signal interrupted the wait: count it as activity so the caller looks at
    // the termination flag at once.
    return errno == EINTR;
  }
  wake_pipe.Drain();
  const SteadyClock::time_point now = SteadyClock::now();
  std::lock_guard<std::mutex> lock(FdsMutex());
  for (const pollfd& polled : poll_fds) {
    if (polled.fd == wake_pipe.ReadFd()) continue;
    WaitFd* entry = Find(polled.fd);
    if (entry == nullptr) continue;  // removed during the wait
    // A descriptor closed while still registered would end every later wait at once
    // and turn the idle wait into a spin; it can bring no input, so it leaves the set.
    if ((polled.revents & POLLNVAL) != 0) {
      const int stale = polled.fd;
      std::erase_if(WaitFds(), [stale](const WaitFd& other) { return other.fd == stale; });
      continue;
    }
    // Hang-up and error count as readable: the reader finds out what happened.
    entry->readiness = polled.revents != 0 ? Readiness::Readable : Readiness::Quiet;
    entry->since = now;
  }
  return ready > 0;
}

bool TakeWaitFdReadable(int fd, std::chrono::milliseconds quiet_holds_for) {
  std::lock_guard<std::mutex> lock(FdsMutex());
  WaitFd* entry = Find(fd);
  if (entry == nullptr) return true;
  switch (entry->readiness) {
    case Readiness::NotPolled:
      return true;
    case Readiness::Readable:
      entry->readiness = Readiness::Quiet;
      entry->since = SteadyClock::now();
      return true;
    case Readiness::Quiet: {
      const SteadyClock::time_point now = SteadyClock::now();
      if (now - entry->since < quiet_holds_for) return false;
      entry->since = now;  // looked now; quiet again for as long
      return true;
    }
  }
  return true;
}

}  // namespace host
