// A UTF-8 caller on a line the registry opens: a serial device passed in open (as a
// DOOR32.SYS drop file names one), with MINVAULT_CHARSET1=utf8, carries the door's cp437
// as UTF-8 and the caller's UTF-8 as cp437 through the serial driver.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "doorkit/Serial.h"
#include "doorkit/Session.h"
#include "platform/lines/LineRegistry.h"
#include "platform/pc/Machine.h"

namespace {

using namespace std::chrono_literals;

// The line's thread runs on the host's time: these waits are for real events, bounded.
bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

std::string ReadAtLeast(int fd, size_t wanted) {
  std::string got;
  WaitUntil([&] {
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, 10) > 0) {
      char buffer[256];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<size_t>(n));
    }
    return got.size() >= wanted;
  });
  return got;
}

std::string ReceiveRing(size_t wanted) {
  std::string got;
  WaitUntil([&] {
    while (ComCharReady()) got.push_back(static_cast<char>(ComReadChar()));
    return got.size() >= wanted;
  });
  return got;
}

TEST(CharsetLines, Utf8CallerOnAnInheritedSerialDevice) {
  if (ComPortOpen()) ComClose();
  platform::pc::ResetBoard();
  Session.IrqOverride = 0;
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  setenv("MINVAULT_CHARSET1", "utf8", 1);
  platform::lines::LineSetting device;
  device.kind = platform::lines::LineKind::Device;
  device.fd = slave;  // the line owns it from here on
  platform::lines::AssignPortLine(1, device);

  ComOpen(1);
  EXPECT_TRUE(CarrierPresent());
  const std::string typed = "2é╔\r";
  ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  EXPECT_EQ(ReceiveRing(4), "2\x82\xC9\r");

  ComSendString("\x1B[1;36m\xC9\xCD\xBB\xB0\xFE\r\n");
  const std::string want = "\x1B[1;36m╔═╗░■\r\n";
  EXPECT_EQ(ReadAtLeast(master, want.size()), want);

  close(master);
  EXPECT_TRUE(WaitUntil([] { return !CarrierPresent(); }));
  ComClose();
  platform::pc::ResetBoard();
  platform::lines::ClearAssignedLines();
  unsetenv("MINVAULT_CHARSET1");
}

}  // namespace
