// Which host line stands behind COM port n: MINVAULT_COM<n> names it (a device path,
// socket:<fd>, listen:[<address>:]<port>, connect:<host>:<port> or stdio), by default
// /dev/ttyS<n-1>. Tests put a line of their own in place per port. The registry owns
// the open lines until the board detaches them or the program ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pc/Uart.h"

namespace platform::lines {

enum class LineKind { Device, Socket, Listen, Connect, Stdio };

struct LineSpec {
  LineKind kind = LineKind::Device;
  std::string path;     // Device
  int fd = -1;          // Socket
  std::string address;  // Listen (default 127.0.0.1), Connect
  uint16_t tcp_port = 0;  // Listen, Connect
};

// Reads a MINVAULT_COM<n> value; nullopt when it is malformed.
std::optional<LineSpec> ParseLineSpec(std::string_view text);

// The setting for COM port 1-4 (nullopt when the variable is set but malformed).
std::optional<LineSpec> LineSpecForPort(int com_port);

// A test's own line for a port: made when the board first touches that UART.
using LineFactory = std::function<std::unique_ptr<pc::UartLine>(pc::Uart& uart)>;
void SetLineOverride(int com_port, LineFactory factory);
void ClearLineOverride(int com_port);

// Opens the host line of a port and connects it to the UART (the board calls this).
// A line that cannot be opened is reported on the console and stands as a dead line:
// no carrier, output dropped.
pc::UartLine* ConnectLine(int com_port, pc::Uart& uart);
// Closes the line of a port (flushing what is still on its way out).
void CloseLine(int com_port);

// True when some port's line is the program's own standard input and output, so the
// local terminal must be left to the caller (no presenter).
bool StdioLineInUse();

}  // namespace platform::lines
