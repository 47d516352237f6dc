// The per-port line settings and the lines now open.
#include "platform/lines/LineRegistry.h"

#include <charconv>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/console/Presenter.h"
#include "platform/lines/HostLines.h"

namespace platform::lines {
namespace {

// The mutex guards all three maps. An entry in open_kinds is set and erased together with its
// entry in open, under one lock, so the two keep the same ports.
struct Registry {
  std::mutex mutex;
  std::map<int, LineFactory> overrides;
  std::map<int, std::unique_ptr<pc::UartLine>> open;
  std::map<int, LineKind> open_kinds;
};

Registry& TheRegistry() {
  // Never destroyed: reader threads may still run while static objects go away; the
  // lines are closed by CloseAllLines at exit instead.
  static Registry* registry = new Registry;
  return *registry;
}

// The digits must fill the whole text and give 1 to 65535: "23x" stops before the x, and "70000"
// parses but is out of range, so both yield nullopt.
std::optional<uint16_t> ParseTcpPort(std::string_view text) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(value);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Swaps the open lines out under the lock and destroys them after it is released, because closing
// a line can wait for its output to drain and its thread to end.
void CloseAllLines() {
  Registry& registry = TheRegistry();
  std::map<int, std::unique_ptr<pc::UartLine>> lines;
  {
    std::lock_guard lock(registry.mutex);
    lines.swap(registry.open);
    registry.open_kinds.clear();
  }
  lines.clear();  // each line flushes its output and restores its device
}

// Runs on every connect, but the once_flag lets only the first one register the exit handler.
void RegisterCloseAtExit() {
  static std::once_flag once;
  std::call_once(once, [] { std::atexit(CloseAllLines); });
}

}  // namespace

std::optional<LineSpec> ParseLineSpec(std::string_view text) {
  LineSpec spec;
  if (text.empty()) return std::nullopt;
  if (text == "stdio") {
    spec.kind = LineKind::Stdio;
    return spec;
  }
  if (StartsWith(text, "socket:")) {
    const std::string_view number = text.substr(7);
    int fd = -1;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), fd);
    // A signed parse accepts "-1", so the sign needs its own check.
    if (ec != std::errc() || end != number.data() + number.size() || fd < 0) return std::nullopt;
    spec.kind = LineKind::Socket;
    spec.fd = fd;
    return spec;
  }
  if (StartsWith(text, "listen:") || StartsWith(text, "connect:")) {
    const bool listen = StartsWith(text, "listen:");
    const std::string_view rest = text.substr(listen ? 7 : 8);
    const size_t colon = rest.rfind(':');
    std::string_view address = listen ? std::string_view("127.0.0.1") : std::string_view();
    std::string_view port_text = rest;
    if (colon != std::string_view::npos) {
      address = rest.substr(0, colon);
      port_text = rest.substr(colon + 1);
    } else if (!listen) {
      return std::nullopt;
    }
    // Reached by "listen::2323", where the colon is there but nothing stands before it; the
    // default address does not step in.
    if (address.empty()) return std::nullopt;
    const auto tcp_port = ParseTcpPort(port_text);
    if (!tcp_port) return std::nullopt;
    spec.kind = listen ? LineKind::Listen : LineKind::Connect;
    spec.address = std::string(address);
    spec.tcp_port = *tcp_port;
    return spec;
  }
  // Whatever matches no form above is taken as a device path unchecked, so a mistyped prefix shows
  // up only when ConnectLine opens it.
  spec.kind = LineKind::Device;
  spec.path = std::string(text);
  return spec;
}

// Only an unset variable gives the default, such as /dev/ttyS0 for port 1. One set to an empty
// text goes to ParseLineSpec and comes back as nullopt.
std::optional<LineSpec> LineSpecForPort(int com_port) {
  const std::string name = "MINVAULT_COM" + std::to_string(com_port);
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) {
    LineSpec spec;
    spec.path = "/dev/ttyS" + std::to_string(com_port - 1);
    return spec;
  }
  return ParseLineSpec(value);
}

// Takes effect at the next ConnectLine for the port; a line already open stays as it is.
void SetLineOverride(int com_port, LineFactory factory) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.overrides[com_port] = std::move(factory);
}

void ClearLineOverride(int com_port) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.overrides.erase(com_port);
}

// The factory is copied out so that neither it nor the opening of a host line runs under the
// registry's lock. The registry keeps ownership; the returned pointer is good until the port's
// line is closed or replaced.
pc::UartLine* ConnectLine(int com_port, pc::Uart& uart) {
  Registry& registry = TheRegistry();
  LineFactory factory;
  {
    std::lock_guard lock(registry.mutex);
    auto it = registry.overrides.find(com_port);
    if (it != registry.overrides.end()) factory = it->second;
  }
  std::unique_ptr<pc::UartLine> line;
  // Lines made by an override keep this kind, so they never count as stdio in open_kinds.
  LineKind kind = LineKind::Device;
  if (factory) {
    line = factory(uart);
  } else {
    std::string error;
    const std::optional<LineSpec> spec = LineSpecForPort(com_port);
    if (!spec) {
      error = "MINVAULT_COM" + std::to_string(com_port) + " is not a valid line setting";
    } else {
      kind = spec->kind;
      switch (spec->kind) {
        case LineKind::Device: line = OpenDeviceLine(spec->path, uart, error); break;
        case LineKind::Socket: line = OpenSocketLine(spec->fd, uart, error); break;
        case LineKind::Listen: line = OpenListenLine(spec->address, spec->tcp_port, uart, error); break;
        case LineKind::Connect: line = OpenConnectLine(spec->address, spec->tcp_port, uart, error); break;
        case LineKind::Stdio: line = OpenStdioLine(uart, error); break;
      }
    }
    if (!line) {
      ConsoleEarlyWrite("COM" + std::to_string(com_port) + ": " + error + "\r\n");
      line = MakeDeadLine(uart);
      kind = LineKind::Device;
    }
  }
  RegisterCloseAtExit();
  pc::UartLine* raw = line.get();
  std::lock_guard lock(registry.mutex);
  registry.open[com_port] = std::move(line);
  registry.open_kinds[com_port] = kind;
  return raw;
}

void CloseLine(int com_port) {
  Registry& registry = TheRegistry();
  // Declared outside the locked block so the line is destroyed, and its output flushed, after the
  // mutex is free.
  std::unique_ptr<pc::UartLine> line;
  {
    std::lock_guard lock(registry.mutex);
    auto it = registry.open.find(com_port);
    if (it == registry.open.end()) return;
    line = std::move(it->second);
    registry.open.erase(it);
    registry.open_kinds.erase(com_port);
  }
}

bool StdioLineInUse() {
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    for (const auto& [port, kind] : registry.open_kinds) {
      if (kind == LineKind::Stdio) return true;
    }
  }
  // A port set to stdio counts even before ConnectLine has opened it.
  for (int com_port = 1; com_port <= 4; ++com_port) {
    const std::string name = "MINVAULT_COM" + std::to_string(com_port);
    const char* value = std::getenv(name.c_str());
    if (value != nullptr && std::string_view(value) == "stdio") return true;
  }
  return false;
}

}  // namespace platform::lines
