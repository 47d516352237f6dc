// What stands behind a COM port's UART: the board asks the installed provider for the
// port's line the first time the program touches that UART, and hands it back when the
// port is detached. The program's main installs the host's lines; with none installed
// a UART has no line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/pc/Uart.h"

namespace platform::pc {

// A host line, as MINVAULT_COM<n> or a drop file names it.
enum class LineKind { Device, Socket, Listen, Connect, Stdio };

struct LineSetting {
  LineKind kind = LineKind::Device;
  std::string path;     // Device, when it is opened by name
  int fd = -1;          // Socket; Device inherited open (then path is empty)
  std::string address;  // Listen (default 127.0.0.1), Connect
  uint16_t tcp_port = 0;  // Listen, Connect
};

class LineProvider {
 public:
  virtual ~LineProvider() = default;
  // Opens the line of com_port (1-4) and connects it to uart; nullptr for none.
  virtual UartLine* ConnectLine(int com_port, Uart& uart) = 0;
  // Closes the port's line; with a line given, only when that is still the port's line.
  virtual void CloseLine(int com_port, const UartLine* only_this) = 0;
  // Hands what the lines gathered to the host now (output on its way out leaves).
  virtual void FlushLines() = 0;

  // The COM port a line the program found stands behind: a port whose setting names
  // that line already, else the lowest port with no setting, which the line is then
  // assigned to. nullopt when there is none.
  virtual std::optional<int> PortForLine(const LineSetting& line) = 0;
  // Whether descriptor fd can be a caller's connected stream socket, or an open serial
  // device; false with problem set to why not.
  virtual bool InheritedSocketUsable(int fd, std::string& problem) = 0;
  virtual bool InheritedDeviceUsable(int fd, std::string& problem) = 0;
  // True when some port's line is the program's own standard input and output.
  virtual bool StdioLineInUse() = 0;
  // Whether the line behind com_port opened when the port was first touched; false
  // with problem set to why not ("/dev/ttyS0: Permission denied") when a line that
  // carries nothing stands in for it.
  virtual bool PortLineOpened(int com_port, std::string& problem) = 0;
};

// nullptr takes the provider away (no lines).
void InstallLineProvider(LineProvider* provider);
LineProvider* InstalledLineProvider();
// The installed provider, or one with no lines at all (no port for any line).
LineProvider& Lines();

// FlushLines of the installed provider; nothing without one.
void FlushLines();

}  // namespace platform::pc
