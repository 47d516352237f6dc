// The per-port line settings and the lines now open.
#include "host/lines/LineRegistry.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/dos/Setting.h"
#include "platform/screen/EarlyConsole.h"
#include "host/WaitSet.h"
#include "host/lines/HostLines.h"
#include "host/lines/LineKinds.h"

namespace host::lines {
namespace {

// Decides which host line serves a COM port and owns that line while it is open. ConnectLine tries
// the port's override first, then LineSettingForPort, which prefers an assigned setting to
// MINVAULT_COM<n> and that to the default device. The row found through LineKinds opens the line,
// and a dead line stands in when that fails. The maps are keyed by port number and guarded by one
// mutex, which is not recursive: functions that call each other release it first. RegistryProvider
// hands the board's calls on to these functions.
struct Registry {
  std::mutex mutex;
  std::map<int, LineFactory> overrides;
  std::map<int, platform::pc::LineSetting> assigned;
  // Each entry has a partner in open_kinds: ConnectLine sets both under one lock, CloseLine and
  // CloseAllLines remove both.
  std::map<int, std::unique_ptr<platform::pc::UartLine>> open;
  std::map<int, platform::pc::LineKind> open_kinds;
  std::map<int, std::string> failed;  // why a port's line did not open
};

Registry& TheRegistry() {
  // Never destroyed: exit procedures may still send while static objects go away; the
  // lines are closed by CloseAllLines at exit instead.
  static Registry* registry = new Registry;
  return *registry;
}

void CloseAllLines() {
  Registry& registry = TheRegistry();
  std::map<int, std::unique_ptr<platform::pc::UartLine>> lines;
  {
    // Only the swap happens under the lock. Destroying a StreamLine can wait seconds for its
    // output and deliver interrupts, so that is left until the mutex is free.
    std::lock_guard lock(registry.mutex);
    lines.swap(registry.open);
    registry.open_kinds.clear();
  }
  lines.clear();  // each line flushes its output and restores its device
}

void RegisterCloseAtExit() {
  static std::once_flag once;
  // ConnectLine comes here for each line it makes, yet one exit handler is enough, since it closes
  // whatever is open by then.
  std::call_once(once, [] { std::atexit(CloseAllLines); });
}

}  // namespace

std::optional<platform::pc::LineSetting> ParseLineSetting(std::string_view text) {
  for (const LineKindRow& row : LineKinds()) {
    const bool claimed = row.match == FormMatch::kWhole ? text == row.form : text.starts_with(row.form);
    if (!claimed) continue;
    platform::pc::LineSetting setting;
    setting.kind = row.kind;
    if (!row.read(text.substr(row.form.size()), setting)) return std::nullopt;
    return setting;
  }
  return std::nullopt;
}

std::optional<platform::pc::LineSetting> LineSettingForPort(int com_port) {
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    auto it = registry.assigned.find(com_port);
    if (it != registry.assigned.end()) return it->second;
  }
  // An unset variable gives the default device, COM1 being /dev/ttyS0. One that is set but
  // malformed gives nullopt instead, so a mistyped value does not quietly open a serial port.
  const std::string name = "MINVAULT_COM" + std::to_string(com_port);
  const std::optional<std::string> value = platform::dos::Setting(name);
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

// A malformed value counts as configured too, which keeps PortForLine from handing that port to
// another line.
bool PortLineConfigured(int com_port) {
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    if (registry.assigned.count(com_port) != 0) return true;
  }
  const std::string name = "MINVAULT_COM" + std::to_string(com_port);
  return platform::dos::Setting(name).has_value();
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
  // The checks run from general to specific, so the reason given is the first one that applies.
  // The descriptor is only examined, neither changed nor closed.
  if (!S_ISSOCK(status.st_mode)) return Refused(fd, "is not a socket", problem);
  int type = 0;
  socklen_t length = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) {
    return Refused(fd, "is not a stream socket", problem);
  }
  sockaddr_storage peer{};
  socklen_t peer_length = sizeof peer;
  // A listening or unconnected stream socket passes the checks above but has no peer, so it is
  // caught here.
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) {
    return Refused(fd, "is a socket with no caller connected", problem);
  }
  return true;
}

bool InheritedDeviceUsable(int fd, std::string& problem) {
  struct stat status {};
  if (fd < 0 || fstat(fd, &status) != 0) return Refused(fd, "is not an open descriptor", problem);
  termios settings{};
  // Being a character device is not enough: /dev/null is one too, but tcgetattr fails on it
  // because it is no terminal.
  if (!S_ISCHR(status.st_mode) || tcgetattr(fd, &settings) != 0) {
    return Refused(fd, "is not a serial device", problem);
  }
  const int flags = fcntl(fd, F_GETFL);
  // The access mode is a field of its own within the flags, so it is masked out and compared whole
  // rather than tested as a bit.
  if (flags < 0 || (flags & O_ACCMODE) != O_RDWR) {
    return Refused(fd, "is not open for reading and writing", problem);
  }
  return true;
}

namespace {

bool SameLine(const platform::pc::LineSetting& a, const platform::pc::LineSetting& b) {
  // Kinds are compared first because a row's same_line looks only at the fields its own kind uses.
  if (a.kind != b.kind) return false;
  const LineKindRow* row = LineKindRowFor(a.kind);
  return row != nullptr && row->same_line(a, b);
}

}  // namespace

std::optional<int> PortForLine(const platform::pc::LineSetting& line) {
  constexpr int kFirstPort = 1;
  constexpr int kLastPort = 4;
  // All configured ports are searched before a free one is taken. With COM1 unset and COM2 set to
  // socket:5, a line on descriptor 5 gets port 2, not port 1. Default devices are not compared, as
  // their ports count as free.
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
  // Takes effect at the next ConnectLine for the port; a line already open stays as it is.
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
    // The factory is copied so that it can run without the lock, even if the override is cleared
    // meanwhile.
    if (it != registry.overrides.end()) factory = it->second;
  }
  std::unique_ptr<platform::pc::UartLine> line;
  // A line from an override keeps this kind, so it never counts as standard input and output.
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
      // A character set problem is only reported. The line still opens with the set CharsetForPort
      // returned, and PortLineOpened does not hear of it.
      if (!charset_problem.empty()) {
        platform::screen::ConsoleEarlyWrite("COM" + std::to_string(com_port) + ": " + charset_problem + "\r\n");
      }
      const LineKindRow* row = LineKindRowFor(setting->kind);
      if (row == nullptr) {
        error = "MINVAULT_COM" + std::to_string(com_port) + " is not a valid line setting";
      } else {
        // Runs without the lock, since a listening line may wait here for its caller without
        // limit.
        line = row->open(*setting, uart, error, charset);
      }
    }
    if (!line) {
      // The board gets a line to talk to even after a failure. The kind goes back to Device so
      // that open_kinds does not list a stdio line that never opened.
      line = MakeDeadLine(uart);
      kind = platform::pc::LineKind::Device;
    }
  }
  RegisterCloseAtExit();
  platform::pc::UartLine* raw = line.get();
  std::lock_guard lock(registry.mutex);
  // A later success clears the reason an earlier attempt left behind.
  if (error.empty()) {
    registry.failed.erase(com_port);
  } else {
    registry.failed[com_port] = error;
  }
  registry.open[com_port] = std::move(line);
  registry.open_kinds[com_port] = kind;
  // The registry keeps ownership; the pointer holds until the port's line is closed or replaced,
  // or the program exits.
  return raw;
}

void CloseLine(int com_port, const platform::pc::UartLine* only_this) {
  Registry& registry = TheRegistry();
  // Declared outside the locked block so that the line is destroyed, and its output flushed, after
  // the mutex is released.
  std::unique_ptr<platform::pc::UartLine> line;
  {
    std::lock_guard lock(registry.mutex);
    auto it = registry.open.find(com_port);
    if (it == registry.open.end()) return;
    // Spares a newer line when the caller still means an earlier one. Only the addresses are
    // compared.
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
  // A port that was never connected also counts as opened, and problem is then left untouched.
  if (it == registry.failed.end()) return true;
  problem = it->second;
  return false;
}

bool StdioLineInUse() {
  const auto own_terminal = [](platform::pc::LineKind kind) {
    const LineKindRow* row = LineKindRowFor(kind);
    return row != nullptr && row->own_terminal;
  };
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    // Open lines, assigned settings and variables are all consulted, so the answer is already
    // right before the board has opened a port.
    for (const auto& [port, kind] : registry.open_kinds) {
      if (own_terminal(kind)) return true;
    }
    for (const auto& [port, setting] : registry.assigned) {
      if (own_terminal(setting.kind)) return true;
    }
  }
  for (int com_port = 1; com_port <= 4; ++com_port) {
    const std::optional<std::string> value = platform::dos::Setting("MINVAULT_COM" + std::to_string(com_port));
    if (!value) continue;
    // A malformed value names no line and is passed over.
    const std::optional<platform::pc::LineSetting> setting = ParseLineSetting(*value);
    if (setting && own_terminal(setting->kind)) return true;
  }
  return false;
}

namespace {

class RegistryProvider : public platform::pc::LineProvider {
 public:
  platform::pc::UartLine* ConnectLine(int com_port, platform::pc::Uart& uart) override {
    // The lines:: qualifier is needed: the bare name would find this member and call itself
    // without end.
    return lines::ConnectLine(com_port, uart);
  }
  void CloseLine(int com_port, const platform::pc::UartLine* only_this) override {
    lines::CloseLine(com_port, only_this);
  }
  // Goes through the wait set, where each StreamLine registers its Flush, so the registry mutex is
  // not involved.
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
  // The provider has no state of its own; everything it reaches lives in TheRegistry.
  static RegistryProvider provider;
  return provider;
}

}  // namespace host::lines
