// A host line in memory for tests: while one exists, COM port n is connected to it, so
// a test can ComOpen the port, read every byte the door sent, inject received bytes,
// hold CTS low and drop carrier. Its destructor closes the port if the test left it
// open and puts the board back to power-on state.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/pc/Uart.h"

namespace testing_support {

class SerialMemoryLine {
 public:
  explicit SerialMemoryLine(int com_port = 1);
  ~SerialMemoryLine();
  SerialMemoryLine(const SerialMemoryLine&) = delete;
  SerialMemoryLine& operator=(const SerialMemoryLine&) = delete;

  // Bytes arriving from the caller; the receive interrupt runs before this returns
  // when the port is open (as many times as the bytes need).
  void Inject(std::string_view bytes);
  // Bytes not yet taken by the UART (the port is closed, or its interrupt masked).
  size_t PendingReceive() const;

  // Everything the door handed to the UART so far, and the same since the last Take.
  std::string Sent() const;
  std::string TakeSent();

  void SetCarrier(bool present);
  void SetCts(bool clear_to_send);
  // While false the transmit holding register never empties.
  void SetTransmitReady(bool ready);

  bool Dtr() const;
  bool Rts() const;
  uint16_t Divisor() const;
  uint8_t LineControl() const;

  int ComPort() const { return com_port_; }

  // Makes the session a remote caller at speed bit/s on this line's port and opens
  // the port at 8N1, as the kit's start-up does; false when the port did not open.
  bool OpenForRemoteCaller(int32_t speed);
  platform::pc::Uart& Uart();

 private:
  class Line;
  void Pump();

  int com_port_;
  Line* line_ = nullptr;  // owned by the line registry while attached
  platform::pc::Uart* uart_ = nullptr;
  bool carrier_ = true;
  bool cts_ = true;
};

}  // namespace testing_support
