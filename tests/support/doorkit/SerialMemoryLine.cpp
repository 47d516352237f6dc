// The memory line as the kit's serial driver sees it: the port closed around it.
#include "support/doorkit/SerialMemoryLine.h"

#include "doorkit/Serial.h"
#include "doorkit/Session.h"

namespace testing_support {

detail::ComPortClosed::ComPortClosed() {
  if (ComPortOpen()) ComClose();
}

SerialMemoryLine::~SerialMemoryLine() {
  if (ComPortOpen()) ComClose();
}

bool SerialMemoryLine::OpenForRemoteCaller(int32_t speed) {
  Session.BaudRate = speed;
  Session.ComPort = static_cast<int16_t>(ComPort());
  ComOpen(static_cast<int16_t>(ComPort()));
  ComSetParams(speed, 8, 0, 1);
  return ComPortOpen();
}

}  // namespace testing_support
