// A UTF-8 caller on a line the registry opens: a serial device passed in open (as a
// DOOR32.SYS drop file names one), with MINVAULT_CHARSET1=utf8, carries the door's cp437
// as UTF-8 and the caller's UTF-8 as cp437 through the serial driver.
#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "doorkit/Serial.h"
#include "doorkit/Session.h"
#include "host/lines/LineRegistry.h"
#include "platform/pc/Machine.h"
#include "support/doorkit/LineWaits.h"

namespace {

using testing_support::ReadAtLeast;
using testing_support::ReceiveRing;
using testing_support::WaitUntil;

TEST(CharsetLines, Utf8CallerOnAnInheritedSerialDevice) {
  if (doorkit::ComPortOpen()) doorkit::ComClose();
  platform::pc::ResetBoard();
  doorkit::Session.IrqOverride = 0;
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  setenv("MINVAULT_CHARSET1", "utf8", 1);
  platform::pc::LineSetting device;
  device.kind = platform::pc::LineKind::Device;
  device.fd = slave;  // the line owns it from here on
  host::lines::AssignPortLine(1, device);

  doorkit::ComOpen(1);
  EXPECT_TRUE(doorkit::CarrierPresent());
  const std::string typed = "2é╔\r";
  ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  EXPECT_EQ(ReceiveRing(4), "2\x82\xC9\r");

  doorkit::ComSendString("\x1B[1;36m\xC9\xCD\xBB\xB0\xFE\r\n");
  const std::string want = "\x1B[1;36m╔═╗░■\r\n";
  EXPECT_EQ(ReadAtLeast(master, want.size()), want);

  close(master);
  EXPECT_TRUE(WaitUntil([] { return !doorkit::CarrierPresent(); }));
  doorkit::ComClose();
  platform::pc::ResetBoard();
  host::lines::ClearAssignedLines();
  unsetenv("MINVAULT_CHARSET1");
}

}  // namespace
