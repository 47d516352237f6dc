// The table of host line kinds: how each MINVAULT_COM<n> form reads and opens.
#include "host/lines/LineKinds.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "host/lines/HostLines.h"

namespace host::lines {
namespace {

using platform::pc::LineKind;
using platform::pc::LineSetting;
using platform::pc::Uart;
using platform::pc::UartLine;

std::optional<uint16_t> ParseTcpPort(std::string_view text) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

// [<address>:]<port>: the address may hold colons of its own, the port follows the
// last one. Without an address the default stands; with no default one is required.
bool ReadAddressAndPort(std::string_view rest, std::string_view default_address, LineSetting& setting) {
  const size_t colon = rest.rfind(':');
  std::string_view address = default_address;
  std::string_view port_text = rest;
  if (colon != std::string_view::npos) {
    address = rest.substr(0, colon);
    port_text = rest.substr(colon + 1);
  }
  if (address.empty()) return false;
  const auto tcp_port = ParseTcpPort(port_text);
  if (!tcp_port) return false;
  setting.address = std::string(address);
  setting.tcp_port = *tcp_port;
  return true;
}

bool ReadDevice(std::string_view rest, LineSetting& setting) {
  if (rest.empty()) return false;
  setting.path = std::string(rest);
  return true;
}

bool ReadSocket(std::string_view rest, LineSetting& setting) {
  int fd = -1;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), fd);
  if (ec != std::errc() || end != rest.data() + rest.size() || fd < 0) return false;
  setting.fd = fd;
  return true;
}

bool ReadListen(std::string_view rest, LineSetting& setting) {
  return ReadAddressAndPort(rest, "127.0.0.1", setting);
}

bool ReadConnect(std::string_view rest, LineSetting& setting) { return ReadAddressAndPort(rest, "", setting); }

bool ReadNothing(std::string_view, LineSetting&) { return true; }

std::unique_ptr<UartLine> OpenDevice(const LineSetting& setting, Uart& uart, std::string& error, Charset charset) {
  // A device passed open has a descriptor and no path.
  return setting.path.empty() && setting.fd >= 0 ? OpenDeviceFdLine(setting.fd, uart, error, charset)
                                                 : OpenDeviceLine(setting.path, uart, error, charset);
}

std::unique_ptr<UartLine> OpenSocket(const LineSetting& setting, Uart& uart, std::string& error, Charset charset) {
  return OpenSocketLine(setting.fd, uart, error, charset);
}

std::unique_ptr<UartLine> OpenListen(const LineSetting& setting, Uart& uart, std::string& error, Charset charset) {
  return OpenListenLine(setting.address, setting.tcp_port, uart, error, charset);
}

std::unique_ptr<UartLine> OpenConnect(const LineSetting& setting, Uart& uart, std::string& error, Charset charset) {
  return OpenConnectLine(setting.address, setting.tcp_port, uart, error, charset);
}

std::unique_ptr<UartLine> OpenStdio(const LineSetting&, Uart& uart, std::string& error, Charset charset) {
  return OpenStdioLine(uart, error, charset);
}

// One descriptor is one socket.
bool SameHandle(const LineSetting& a, const LineSetting& b) { return a.fd == b.fd; }
// A device by its name, or by the descriptor it was passed open as.
bool SamePathAndHandle(const LineSetting& a, const LineSetting& b) { return a.path == b.path && a.fd == b.fd; }
// A listening or connecting line by where it listens or connects.
bool SameAddressAndPort(const LineSetting& a, const LineSetting& b) {
  return a.address == b.address && a.tcp_port == b.tcp_port;
}
// There is one standard input and output.
bool AlwaysSame(const LineSetting&, const LineSetting&) { return true; }

constexpr LineKindRow kLineKinds[] = {
    {LineKind::Stdio, "stdio", FormMatch::kWhole, ReadNothing, OpenStdio, AlwaysSame, true},
    {LineKind::Socket, "socket:", FormMatch::kPrefix, ReadSocket, OpenSocket, SameHandle, false},
    {LineKind::Listen, "listen:", FormMatch::kPrefix, ReadListen, OpenListen, SameAddressAndPort, false},
    {LineKind::Connect, "connect:", FormMatch::kPrefix, ReadConnect, OpenConnect, SameAddressAndPort, false},
    {LineKind::Device, "", FormMatch::kPrefix, ReadDevice, OpenDevice, SamePathAndHandle, false},
};

}  // namespace

std::span<const LineKindRow> LineKinds() { return kLineKinds; }

const LineKindRow* LineKindRowFor(LineKind kind) {
  for (const LineKindRow& row : kLineKinds) {
    if (row.kind == kind) return &row;
  }
  return nullptr;
}

}  // namespace host::lines
