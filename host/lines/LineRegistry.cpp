// The per-port line settings and the lines now open.
#include "host/lines/LineRegistry.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/dos/Setting.h"
#include "platform/screen/EarlyConsole.h"
#include "host/WaitSet.h"
#include "host/lines/HostLines.h"

namespace host::lines {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<int, LineFactory> overrides;
  std::map<int, platform::pc::LineSetting> assigned;
  std::map<int, std::unique_ptr<platform::pc::UartLine>> open;
  std::map<int, platform::pc::LineKind> open_kinds;
  std::map<int, std::string> failed;  // why a port's line did not open
};

Registry& TheRegistry() {
  // Never destroyed: reader threads may still run while static objects go away; the
  // lines are closed by CloseAllLines at exit instead.
  static Registry* registry = new Registry;
  return *registry;
}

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

void CloseAllLines() {
  Registry& registry = TheRegistry();
  std::map<int, std::unique_ptr<platform::pc::UartLine>> lines;
  {
    std::lock_guard lock(registry.mutex);
    lines.swap(registry.open);
    registry.open_kinds.clear();
  }
  lines.clear();  // each line flushes its output and restores its device
}

void RegisterCloseAtExit() {
  static std::once_flag once;
  std::call_once(once, [] { std::atexit(CloseAllLines); });
}

}  // namespace

std::optional<platform::pc::LineSetting> ParseLineSetting(std::string_view text) {
  platform::pc::LineSetting setting;
  if (text.empty()) return std::nullopt;
  if (text == "stdio") {
    setting.kind = platform::pc::LineKind::Stdio;
    return setting;
  }
  if (StartsWith(text, "socket:")) {
    const std::string_view number = text.substr(7);
    int fd = -1;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), fd);
    if (ec != std::errc() || end != number.data() + number.size() || fd < 0) return std::nullopt;
    setting.kind = platform::pc::LineKind::Socket;
    setting.fd = fd;
    return setting;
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
    if (address.empty()) return std::nullopt;
    const auto tcp_port = ParseTcpPort(port_text);
    if (!tcp_port) return std::nullopt;
    setting.kind = listen ? platform::pc::LineKind::Listen : platform::pc::LineKind::Connect;
    setting.address = std::string(address);
    setting.tcp_port = *tcp_port;
    return setting;
  }
  setting.kind = platform::pc::LineKind::Device;
  setting.path = std::string(text);
  return setting;
}

std::optional<platform::pc::LineSetting> LineSettingForPort(int com_port) {
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.assigned.find(com_port);
    if (it != registry.assigned.end()) return it->second;
  }
  const std::string name = "MINVAULT_COM" + std::to_string(com_port);
  const std::optional<std::string> value = platform::Setting(name);
  if (!value) {
    platform::pc::LineSetting setting;
    setting.path = "/dev/ttyS" + std::to_string(com_port - 1);
    return setting;
  }
  return ParseLineSetting(*value);
}

void AssignPortLine(int com_port, platform::pc::LineSetting setting) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.assigned[com_port] = std::move(setting);
}

void ClearAssignedLines() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.assigned.clear();
}

bool PortLineConfigured(int com_port) {
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    if (registry.assigned.count(com_port) != 0) return true;
  }
  const std::string name = "MINVAULT_COM" + std::to_string(com_port);
  return platform::Setting(name).has_value();
}

namespace {

// Sets problem to what descriptor fd is, for the checks below; always false.
bool Refused(int fd, const char* what, std::string& problem) {
  problem = "handle " + std::to_string(fd) + " " + what;
  return false;
}

}  // namespace

bool InheritedSocketUsable(int fd, std::string& problem) {
  struct stat status {};
  if (fd < 0 || fstat(fd, &status) != 0) return Refused(fd, "is not an open descriptor", problem);
  if (!S_ISSOCK(status.st_mode)) return Refused(fd, "is not a socket", problem);
  int type = 0;
  socklen_t length = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) {
    return Refused(fd, "is not a stream socket", problem);
  }
  sockaddr_storage peer{};
  socklen_t peer_length = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) {
    return Refused(fd, "is a socket with no caller connected", problem);
  }
  return true;
}

bool InheritedDeviceUsable(int fd, std::string& problem) {
  struct stat status {};
  if (fd < 0 || fstat(fd, &status) != 0) return Refused(fd, "is not an open descriptor", problem);
  termios settings{};
  if (!S_ISCHR(status.st_mode) || tcgetattr(fd, &settings) != 0) {
    return Refused(fd, "is not a serial device", problem);
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) != O_RDWR) {
    return Refused(fd, "is not open for reading and writing", problem);
  }
  return true;
}

namespace {

bool SameLine(const platform::pc::LineSetting& a, const platform::pc::LineSetting& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case platform::pc::LineKind::Socket: return a.fd == b.fd;
    case platform::pc::LineKind::Stdio: return true;
    default: return a.path == b.path && a.fd == b.fd;
  }
}

}  // namespace

std::optional<int> PortForLine(const platform::pc::LineSetting& line) {
  constexpr int kFirstPort = 1;
  constexpr int kLastPort = 4;
  for (int port = kFirstPort; port <= kLastPort; ++port) {
    if (!PortLineConfigured(port)) continue;
    const auto setting = LineSettingForPort(port);
    if (setting && SameLine(*setting, line)) return port;
  }
  for (int port = kFirstPort; port <= kLastPort; ++port) {
    if (PortLineConfigured(port)) continue;
    AssignPortLine(port, line);
    return port;
  }
  return std::nullopt;
}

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

platform::pc::UartLine* ConnectLine(int com_port, platform::pc::Uart& uart) {
  Registry& registry = TheRegistry();
  LineFactory factory;
  {
    std::lock_guard lock(registry.mutex);
    auto it = registry.overrides.find(com_port);
    if (it != registry.overrides.end()) factory = it->second;
  }
  std::unique_ptr<platform::pc::UartLine> line;
  platform::pc::LineKind kind = platform::pc::LineKind::Device;
  std::string error;
  if (factory) {
    line = factory(uart);
  } else {
    const std::optional<platform::pc::LineSetting> setting = LineSettingForPort(com_port);
    if (!setting) {
      error = "MINVAULT_COM" + std::to_string(com_port) + " is not a valid line setting";
    } else {
      kind = setting->kind;
      std::string charset_problem;
      const Charset charset = CharsetForPort(com_port, charset_problem);
      if (!charset_problem.empty()) {
        platform::screen::ConsoleEarlyWrite("COM" + std::to_string(com_port) + ": " + charset_problem + "\r\n");
      }
      switch (setting->kind) {
        case platform::pc::LineKind::Device:
          // A device passed open has a descriptor and no path.
          line = setting->path.empty() && setting->fd >= 0
                     ? OpenDeviceFdLine(setting->fd, uart, error, charset)
                     : OpenDeviceLine(setting->path, uart, error, charset);
          break;
        case platform::pc::LineKind::Socket: line = OpenSocketLine(setting->fd, uart, error, charset); break;
        case platform::pc::LineKind::Listen:
          line = OpenListenLine(setting->address, setting->tcp_port, uart, error, charset);
          break;
        case platform::pc::LineKind::Connect:
          line = OpenConnectLine(setting->address, setting->tcp_port, uart, error, charset);
          break;
        case platform::pc::LineKind::Stdio: line = OpenStdioLine(uart, error, charset); break;
      }
    }
    if (!line) {
      line = MakeDeadLine(uart);
      kind = platform::pc::LineKind::Device;
    }
  }
  RegisterCloseAtExit();
  platform::pc::UartLine* raw = line.get();
  std::lock_guard lock(registry.mutex);
  if (error.empty()) {
    registry.failed.erase(com_port);
  } else {
    registry.failed[com_port] = error;
  }
  registry.open[com_port] = std::move(line);
  registry.open_kinds[com_port] = kind;
  return raw;
}

void CloseLine(int com_port, const platform::pc::UartLine* only_this) {
  Registry& registry = TheRegistry();
  std::unique_ptr<platform::pc::UartLine> line;
  {
    std::lock_guard lock(registry.mutex);
    auto it = registry.open.find(com_port);
    if (it == registry.open.end()) return;
    if (only_this != nullptr && it->second.get() != only_this) return;
    line = std::move(it->second);
    registry.open.erase(it);
    registry.open_kinds.erase(com_port);
  }
}

bool PortLineOpened(int com_port, std::string& problem) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  const auto it = registry.failed.find(com_port);
  if (it == registry.failed.end()) return true;
  problem = it->second;
  return false;
}

bool StdioLineInUse() {
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    for (const auto& [port, kind] : registry.open_kinds) {
      if (kind == platform::pc::LineKind::Stdio) return true;
    }
    for (const auto& [port, setting] : registry.assigned) {
      if (setting.kind == platform::pc::LineKind::Stdio) return true;
    }
  }
  for (int com_port = 1; com_port <= 4; ++com_port) {
    const std::string name = "MINVAULT_COM" + std::to_string(com_port);
    if (platform::Setting(name) == "stdio") return true;
  }
  return false;
}

namespace {

class RegistryProvider : public platform::pc::LineProvider {
 public:
  platform::pc::UartLine* ConnectLine(int com_port, platform::pc::Uart& uart) override {
    return lines::ConnectLine(com_port, uart);
  }
  void CloseLine(int com_port, const platform::pc::UartLine* only_this) override {
    lines::CloseLine(com_port, only_this);
  }
  void FlushLines() override { RunBeforeWait(); }
  std::optional<int> PortForLine(const platform::pc::LineSetting& line) override {
    return lines::PortForLine(line);
  }
  bool InheritedSocketUsable(int fd, std::string& problem) override {
    return lines::InheritedSocketUsable(fd, problem);
  }
  bool InheritedDeviceUsable(int fd, std::string& problem) override {
    return lines::InheritedDeviceUsable(fd, problem);
  }
  bool StdioLineInUse() override { return lines::StdioLineInUse(); }
  bool PortLineOpened(int com_port, std::string& problem) override {
    return lines::PortLineOpened(com_port, problem);
  }
};

}  // namespace

platform::pc::LineProvider& RegistryLineProvider() {
  static RegistryProvider provider;
  return provider;
}

}  // namespace host::lines
