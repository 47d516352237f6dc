// Waits of tests that drive a real host line. The line is served in the program's own
// waits, so these wait as the door does, in the clock's idle wait (a millisecond at a
// time, bounded generously), on the thread that drives the port.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "doorkit/Serial.h"
#include "platform/clock/Clock.h"

namespace testing_support {

inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    platform::clock::GetClock().Idle(1);
  }
  return true;
}

// Reads from fd until `wanted` bytes arrived, the other end closed, or the limit passed,
// while the door's side idles in between.
inline std::string ReadAtLeast(int fd, std::size_t wanted) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got.size() < wanted && std::chrono::steady_clock::now() < deadline) {
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, 0) <= 0) {
      platform::clock::GetClock().Idle(1);
      continue;
    }
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// Takes bytes from the serial driver's receive ring until `wanted` arrived.
inline std::string ReceiveRing(std::size_t wanted) {
  std::string got;
  WaitUntil([&] {
    while (doorkit::ComCharReady()) got.push_back(static_cast<char>(doorkit::ComReadChar()));
    return got.size() >= wanted;
  });
  return got;
}

}  // namespace testing_support
