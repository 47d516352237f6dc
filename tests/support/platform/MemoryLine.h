// A line in memory behind COM port n, put there through a small line provider of its
// own: a test can read every byte handed to the UART, inject received bytes, hold CTS
// low and drop carrier. Its constructor and destructor put the board back to power-on
// state. Ports it does not serve go to the provider installed before it, if any.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/pc/Uart.h"

namespace testing_support {

class MemoryLine {
 public:
  explicit MemoryLine(int com_port = 1);
  ~MemoryLine();
  MemoryLine(const MemoryLine&) = delete;
  MemoryLine& operator=(const MemoryLine&) = delete;

  // Bytes arriving from the caller; the receive interrupt runs before this returns
  // when the port is open (as many times as the bytes need).
  void Inject(std::string_view bytes);
  // Bytes not yet taken by the UART (the port is closed, or its interrupt masked).
  size_t PendingReceive() const;

  // Everything handed to the UART so far, and the same since the last Take.
  std::string Sent() const;
  std::string TakeSent();
  // How often the door asked its lines to send what it gave them (FlushLines).
  int Flushes() const;

  void SetCarrier(bool present);
  void SetCts(bool clear_to_send);
  // While false the transmit holding register never empties.
  void SetTransmitReady(bool ready);

  bool Dtr() const;
  bool Rts() const;
  uint16_t Divisor() const;
  uint8_t LineControl() const;

  int ComPort() const { return com_port_; }
  platform::pc::Uart& Uart();

  struct State;

 private:
  void Pump();

  int com_port_;
  std::shared_ptr<State> state_;
  platform::pc::Uart* uart_ = nullptr;
};

}  // namespace testing_support
