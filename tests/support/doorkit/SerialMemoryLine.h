// A memory line for the kit's serial driver: while one exists, COM port n is connected
// to it, so a test can ComOpen the port, read every byte the door sent, inject received
// bytes, hold CTS low and drop carrier. Its destructor closes the port if the test left
// it open and puts the board back to power-on state.
#pragma once

#include <cstdint>

#include "support/platform/MemoryLine.h"

namespace testing_support {

namespace detail {
// Closes a port the driver left open before the board is reset under it.
struct ComPortClosed {
  ComPortClosed();
};
}  // namespace detail

class SerialMemoryLine : private detail::ComPortClosed, public MemoryLine {
 public:
  explicit SerialMemoryLine(int com_port = 1) : MemoryLine(com_port) {}
  ~SerialMemoryLine();

  // Makes the session a remote caller at speed bit/s on this line's port and opens
  // the port at 8N1, as the kit's start-up does; false when the port did not open.
  bool OpenForRemoteCaller(int32_t speed);
};

}  // namespace testing_support
