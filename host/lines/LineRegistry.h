// Which host line stands behind COM port n: MINVAULT_COM<n> names it (a device path,
// socket:<fd>, listen:[<address>:]<port>, connect:<host>:<port> or stdio), by default
// /dev/ttyS<n-1>; a DOOR32.SYS drop file may assign a port the line it names, and a
// session that the drop file calls local gets standard input and output. The
// caller's character set is MINVAULT_CHARSET<n>, else MINVAULT_CHARSET (cp437 or utf8,
// cp437 by default; see Charset.h). Tests put a line of their own in place per port.
// The registry owns the open lines until the board detaches them or the program ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pc/LineProvider.h"
#include "platform/pc/Uart.h"

namespace host::lines {

// Reads a MINVAULT_COM<n> value; nullopt when it is malformed.
std::optional<platform::pc::LineSetting> ParseLineSetting(std::string_view text);

// The setting for COM port 1-4 (nullopt when the variable is set but malformed).
std::optional<platform::pc::LineSetting> LineSettingForPort(int com_port);

// A line the program chose for a port itself (a DOOR32.SYS drop file names the
// caller's socket, serial device or standard input and output): it stands in place of
// MINVAULT_COM<n> for that port until ClearAssignedLines.
void AssignPortLine(int com_port, platform::pc::LineSetting setting);
void ClearAssignedLines();
// True when MINVAULT_COM<n> is set or a line was assigned to the port.
bool PortLineConfigured(int com_port);

// Whether descriptor fd can be a caller's connected stream socket, or an open serial
// device; false with problem set to why not.
bool InheritedSocketUsable(int fd, std::string& problem);
bool InheritedDeviceUsable(int fd, std::string& problem);

// The COM port a line the program found stands behind: a port whose setting names that
// line already, else the lowest port with no setting (COM1 as a rule), which the line
// is then assigned to. nullopt when all four ports are set to other lines.
std::optional<int> PortForLine(const platform::pc::LineSetting& line);

// A test's own line for a port: made when the board first touches that UART.
using LineFactory = std::function<std::unique_ptr<platform::pc::UartLine>(platform::pc::Uart& uart)>;
void SetLineOverride(int com_port, LineFactory factory);
void ClearLineOverride(int com_port);

// Opens the host line of a port and connects it to the UART (the board calls this).
// A line that cannot be opened stands as a dead line (no carrier, output dropped) and
// its reason is kept for PortLineOpened.
platform::pc::UartLine* ConnectLine(int com_port, platform::pc::Uart& uart);
// False with problem set to why, when the port's line failed to open.
bool PortLineOpened(int com_port, std::string& problem);
// Closes the line of a port (flushing what is still on its way out); with a line given,
// only when that is still the port's line.
void CloseLine(int com_port, const platform::pc::UartLine* only_this = nullptr);

// True when some port's line is the program's own standard input and output, so the
// local terminal must be left to the caller (no presenter).
bool StdioLineInUse();

// The registry as the board's line provider; the program's main installs it.
platform::pc::LineProvider& RegistryLineProvider();

}  // namespace host::lines
