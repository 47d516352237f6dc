// The memory line as the kit's serial driver sees it: the port closed around it.
#include "support/doorkit/SerialMemoryLine.h"

#include "doorkit/Serial.h"
#include "doorkit/Session.h"

namespace testing_support {

detail::ComPortClosed::ComPortClosed() {
  if (doorkit::ComPortOpen()) doorkit::ComClose();
}

SerialMemoryLine::~SerialMemoryLine() {
  if (doorkit::ComPortOpen()) doorkit::ComClose();
}

bool SerialMemoryLine::OpenForRemoteCaller(int32_t speed) {
  doorkit::Session.BaudRate = speed;
  doorkit::Session.ComPort = static_cast<int16_t>(ComPort());
  doorkit::ComOpen(static_cast<int16_t>(ComPort()));
  doorkit::ComSetParams(speed, 8, 0, 1);
  return doorkit::ComPortOpen();
}

}  // namespace testing_support
