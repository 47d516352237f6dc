// What stands behind a COM port's UART: the board asks the installed provider for the
// port's line the first time the program touches that UART, and hands it back when the
// port is detached. The program's main installs the host's lines; with none installed
// a UART has no line.
#pragma once

#include "platform/pc/Uart.h"

namespace platform::pc {

class LineProvider {
 public:
  virtual ~LineProvider() = default;
  // Opens the line of com_port (1-4) and connects it to uart; nullptr for none.
  virtual UartLine* ConnectLine(int com_port, Uart& uart) = 0;
  // Closes the port's line; with a line given, only when that is still the port's line.
  virtual void CloseLine(int com_port, const UartLine* only_this) = 0;
};

// nullptr takes the provider away (no lines).
void InstallLineProvider(LineProvider* provider);
LineProvider* InstalledLineProvider();

}  // namespace platform::pc
