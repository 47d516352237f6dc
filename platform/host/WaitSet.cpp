// The idle wait of the host: poll() over the registered input descriptors and a wake
// pipe. WakeWaiter only writes one byte to the pipe, so signal handlers and reader
// threads may call it; the waiter drains the pipe after it wakes.
#include "platform/host/WaitSet.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

namespace platform {
namespace {

class WakePipe {
 public:
  WakePipe() {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
      read_fd_ = fds[0];
      write_fd_ = fds[1];
    }
  }
  ~WakePipe() {
    if (read_fd_ >= 0) close(read_fd_);
    if (write_fd_ >= 0) close(write_fd_);
  }
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;

  int ReadFd() const { return read_fd_; }

  // Async-signal-safe: one write(), errno kept. A full pipe already means "wake up".
  void Signal() const {
    if (write_fd_ < 0) return;
    const int saved_errno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(write_fd_, &byte, 1);
    errno = saved_errno;
  }

  void Drain() const {
    if (read_fd_ < 0) return;
    char bytes[64];
    while (read(read_fd_, bytes, sizeof bytes) > 0) {
    }
  }

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
};

// Created before main runs (and before any handler is installed), so the signal
// handler never triggers its construction.
WakePipe wake_pipe;

std::mutex& FdsMutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<int>& WaitFds() {
  static std::vector<int> fds;
  return fds;
}

}  // namespace

void AddWaitFd(int fd) {
  if (fd < 0) return;
  std::lock_guard<std::mutex> lock(FdsMutex());
  std::vector<int>& fds = WaitFds();
  if (std::find(fds.begin(), fds.end(), fd) == fds.end()) fds.push_back(fd);
}

void RemoveWaitFd(int fd) {
  std::lock_guard<std::mutex> lock(FdsMutex());
  std::vector<int>& fds = WaitFds();
  fds.erase(std::remove(fds.begin(), fds.end(), fd), fds.end());
}

void WakeWaiter() { wake_pipe.Signal(); }

bool WaitForActivity(int timeout_ms) {
  std::vector<pollfd> poll_fds;
  {
    std::lock_guard<std::mutex> lock(FdsMutex());
    for (int fd : WaitFds()) poll_fds.push_back(pollfd{fd, POLLIN, 0});
  }
  if (wake_pipe.ReadFd() >= 0) poll_fds.push_back(pollfd{wake_pipe.ReadFd(), POLLIN, 0});
  const int ready = poll(poll_fds.data(), poll_fds.size(), std::max(timeout_ms, 0));
  if (ready < 0) {
    // A signal interrupted the wait: count it as activity so the caller looks at
    // the termination flag at once.
    return errno == EINTR;
  }
  wake_pipe.Drain();
  // A descriptor closed while still registered would end every later wait at once
  // and turn the idle wait into a spin; it can bring no input, so it leaves the set.
  for (const pollfd& polled : poll_fds) {
    if ((polled.revents & POLLNVAL) != 0 && polled.fd != wake_pipe.ReadFd()) RemoveWaitFd(polled.fd);
  }
  return ready > 0;
}

}  // namespace platform
