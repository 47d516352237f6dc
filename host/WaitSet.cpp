// The idle wait of the host: poll() over the registered input descriptors, the wait
// sources' descriptors and a wake pipe. WakeWaiter only writes one byte to the pipe, so
// signal handlers and other threads may call it; the waiter drains the pipe after it
// wakes. Each wait keeps what poll() said of every input descriptor, so a reader can
// skip one that has nothing, and serves every source with what poll() said of its own.
#include "host/WaitSet.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <vector>

#include "platform/Halt.h"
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

// The host lines polled by every wait; guarded by the descriptors' lock.
std::vector<WaitSource*>& WaitSources() {
  static std::vector<WaitSource*> sources;
  return sources;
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

void AddWaitSource(WaitSource* source) {
  if (source == nullptr) return;
  std::lock_guard<std::mutex> lock(FdsMutex());
  WaitSources().push_back(source);
}

void RemoveWaitSource(WaitSource* source) {
  std::lock_guard<std::mutex> lock(FdsMutex());
  std::erase(WaitSources(), source);
}

namespace {

// One poll() over the input descriptors (when with_inputs), the sources and the wake
// pipe, and the sources served. True when it found input, news or a wake.
bool PollOnce(int timeout_ms, bool with_inputs) {
  // Reused from wait to wait, so a wait costs no allocation.
  thread_local std::vector<pollfd> poll_fds;
  thread_local std::vector<WaitSource*> sources;
  thread_local std::vector<size_t> source_starts;
  poll_fds.clear();
  sources.clear();
  source_starts.clear();
  {
    std::lock_guard<std::mutex> lock(FdsMutex());
    if (with_inputs) {
      for (const WaitFd& entry : WaitFds()) poll_fds.push_back(pollfd{entry.fd, POLLIN, 0});
    }
    sources = WaitSources();
  }
  const size_t input_count = poll_fds.size();
  bool news = false;
  for (WaitSource* source : sources) {
    source_starts.push_back(poll_fds.size());
    news = source->PreparePoll(poll_fds, timeout_ms) || news;
  }
  source_starts.push_back(poll_fds.size());
  const size_t wake_index = poll_fds.size();
  if (wake_pipe.ReadFd() >= 0) poll_fds.push_back(pollfd{wake_pipe.ReadFd(), POLLIN, 0});
  const int ready = poll(poll_fds.data(), poll_fds.size(), news ? 0 : std::max(timeout_ms, 0));
  // A signal interrupted the wait: count it as activity so the caller looks at the
  // termination flag at once. The sources are served all the same (nothing was found).
  const bool interrupted = ready < 0 && errno == EINTR;
  if (ready < 0) {
    for (pollfd& polled : poll_fds) polled.revents = 0;
  }
  for (size_t i = 0; i < sources.size(); ++i) {
    const size_t start = source_starts[i];
    news = sources[i]->ServePoll(poll_fds.data() + start, source_starts[i + 1] - start) || news;
  }
  const bool woken = wake_index < poll_fds.size() && poll_fds[wake_index].revents != 0;
  if (woken) wake_pipe.Drain();
  bool input = false;
  if (with_inputs) {
    const SteadyClock::time_point now = SteadyClock::now();
    std::lock_guard<std::mutex> lock(FdsMutex());
    for (size_t i = 0; i < input_count; ++i) {
      const pollfd& polled = poll_fds[i];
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
      if (ready >= 0) {
        entry->readiness = polled.revents != 0 ? Readiness::Readable : Readiness::Quiet;
        entry->since = now;
      }
      input = input || polled.revents != 0;
    }
  }
  return input || news || woken || interrupted;
}

int MsUntil(SteadyClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
  return left.count() > 0 ? static_cast<int>(std::min<int64_t>(left.count(), 0x7fffffff)) : 0;
}

}  // namespace

bool WaitForActivity(int timeout_ms) {
  RunBeforeWait();
  const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  // A source may wake the poll sooner than asked (its own next look); the wait goes on
  // then until its time is up or something happens.
  for (;;) {
    if (PollOnce(MsUntil(deadline), true)) return true;
    if (SteadyClock::now() >= deadline) return false;
  }
}

void SleepServingLines(int timeout_ms) {
  RunBeforeWait();
  const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  do {
    // A wake or a signal cuts the sleep short only when termination was asked for,
    // which the caller sees at its next check.
    if (PollOnce(MsUntil(deadline), false) && platform::TerminationRequested()) return;
  } while (SteadyClock::now() < deadline);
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
