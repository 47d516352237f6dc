// The door's console socket: accepting (only the door's own user), the listing query,
// one attached console with its keys, screen frames sent only on change through a
// bounded non-blocking output buffer, and the console's shell.
#include "host/attach/ConsoleServer.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "platform/Halt.h"
#include "host/attach/ConsoleDirectory.h"
#include "host/attach/PeerCredentials.h"
#include "platform/clock/Clock.h"
#include "platform/screen/TextWindow.h"
#include "host/WaitSet.h"
#include "platform/file/UniqueFd.h"
#include "platform/bios/Cursor.h"
#include "platform/screen/ScreenBuffer.h"

namespace host::attach {

namespace {

constexpr int kListenBacklog = 4;
constexpr std::size_t kMaxPendingConnections = 4;
constexpr std::size_t kMaxQueuedKeyBytes = 512;
constexpr std::size_t kReadChunkBytes = 4096;
constexpr std::size_t kMaxReadPerPass = 64 * 1024;
// A new screen is queued only once the last one has left the door's buffer, and the
// kernel holds about one screen for the console, so a console that reads again gets
// the newest screen rather than a backlog of old ones.
constexpr int kConsoleSendBuffer = static_cast<int>(kScreenFrameBytes + kFrameHeaderBytes);
// Beyond this, or with no progress for this long, the console is too far behind.
constexpr std::size_t kMaxOutputBytes = 64 * 1024;
// Times in BIOS ticks (18.2 a second) of the platform clock, so tests can fake them.
constexpr uint16_t kStallLimitTicks = 182;   // 10 seconds
constexpr uint16_t kRequestLimitTicks = 91;  // 5 seconds

uint16_t NowTicks() { return platform::clock::GetClock().Ticks(); }

// The tick word wraps after an hour; every wait here is far shorter.
bool Expired(uint16_t since_ticks, uint16_t limit_ticks) {
  // The 16-bit subtraction holds across the wrap: from 65500 to 50 is 86 ticks. The cast is needed
  // because the operands are promoted to int, where the difference would be -65450.
  return static_cast<uint16_t>(NowTicks() - since_ticks) > limit_ticks;
}

struct Connection {
  explicit Connection(int fd) : socket(fd), since_ticks(NowTicks()) { AddWaitFd(fd); }
  ~Connection() { RemoveWaitFd(socket.Get()); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  platform::file::UniqueFd socket;
  FrameParser parser{Direction::ToDoor};
  // Encoded bytes the kernel has not taken yet. Flush cuts from the front, so this may begin in
  // the middle of a frame.
  std::string out;
  uint16_t since_ticks;  // accepted, or the last write progress
  bool closing = false;          // answered; closes once the answer is out
};

// Closed asks the caller to drop the connection; the helpers returning it do not destroy anything
// themselves.
enum class Io { Open, Closed };

struct ServerState {
  bool offered = false;
  platform::file::UniqueFd listener;
  std::string path;
  // Noted after bind, so StopConsoleSocket can tell whether the path still names this very file.
  ino_t socket_inode = 0;
  int node = 0;
  DoorInfoSource info_source = nullptr;
  // Peers that are not the console: those yet to ask, and those whose answer is still going out.
  std::vector<std::unique_ptr<Connection>> pending;
  std::unique_ptr<Connection> console;
  std::deque<uint8_t> keys;
  // The last screen payload queued, meaningful only while screen_sent is true. Clearing that flag
  // forces a full resend.
  std::string sent_screen;
  uint64_t sent_generation = 0;
  bool screen_sent = false;
  bool shell_running = false;
  // Set by a ShellDone frame, or by losing the console while a shell runs; it ends the wait in
  // RunShellOnConsole.
  bool shell_done = false;
};

ServerState& State() {
  static ServerState state;
  return state;
}

// Node and pid are overwritten whatever the source returned. Without a source the other fields
// keep their defaults.
DoorInfo CurrentInfo() {
  ServerState& state = State();
  DoorInfo info = state.info_source != nullptr ? state.info_source() : DoorInfo{};
  info.node = static_cast<int16_t>(state.node);
  info.pid = static_cast<int32_t>(getpid());
  return info;
}

// Sends until the buffer is empty or the kernel takes no more, and each successful send restarts
// the stall clock. Closed means a real error, or bytes still waiting after more than
// kStallLimitTicks without progress; an empty buffer never counts as stalled.
Io Flush(Connection& connection) {
  while (!connection.out.empty()) {
    // MSG_NOSIGNAL makes a write to a vanished peer fail with EPIPE instead of raising SIGPIPE,
    // which by default would end the door.
    const ssize_t sent =
        send(connection.socket.Get(), connection.out.data(), connection.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent > 0) {
      connection.out.erase(0, static_cast<std::size_t>(sent));
      connection.since_ticks = NowTicks();
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return Io::Closed;
  }
  if (!connection.out.empty() && Expired(connection.since_ticks, kStallLimitTicks)) return Io::Closed;
  return Io::Open;
}

Io Queue(Connection& connection, FrameType type, std::string_view payload) {
  std::string frame = EncodeFrame(type, payload);
  // The whole frame is measured before any of it is appended, so the stream never carries a cut
  // frame that would put the peer out of step.
  if (connection.out.size() + frame.size() > kMaxOutputBytes) return Io::Closed;
  // After a quiet spell since_ticks is old, and the first full socket buffer would look like a
  // stall. With bytes already waiting the clock runs on, so queuing more cannot hide one.
  if (connection.out.empty()) connection.since_ticks = NowTicks();
  connection.out += frame;
  return Flush(connection);
}

// Everything the peer sent so far, as frames. Closed on its end of the stream, an
// error, or garbage.
Io Receive(Connection& connection, std::vector<Frame>& frames) {
  // Nothing to read unless a wait found some (or what it found is old).
  if (!TakeWaitFdReadable(connection.socket.Get())) return Io::Open;
  char buffer[kReadChunkBytes];
  std::size_t total = 0;
  while (total < kMaxReadPerPass) {
    const ssize_t got = recv(connection.socket.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
      total += static_cast<std::size_t>(got);
      // Frames appended before the break stay in the list, and the callers look at them before
      // they look at the result.
      if (!connection.parser.Feed(std::string_view(buffer, static_cast<std::size_t>(got)), frames)) {
        return Io::Closed;
      }
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Io::Open;
    // Reached on a real error and also when recv returns 0, the peer's orderly end of stream.
    return Io::Closed;
  }
  return Io::Open;
}

// Forgets the departed console's untaken keys and makes the next console start with a full screen.
// Marking a running shell as done keeps RunShellOnConsole from waiting for a ShellDone that can no
// longer come.
void DropConsole() {
  ServerState& state = State();
  state.console.reset();
  state.keys.clear();
  state.screen_sent = false;
  if (state.shell_running) state.shell_done = true;
}

void AcceptConnections() {
  ServerState& state = State();
  // The key checks and every idle wait come here; only a wait that found a caller
  // knocking makes the accept worth its system call.
  if (!TakeWaitFdReadable(state.listener.Get())) return;
  for (;;) {
    const int fd = accept4(state.listener.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // nothing more waiting (or a passing shortage of descriptors)
    }
    platform::file::UniqueFd accepted(fd);
    const std::optional<PeerCredentials> peer = ReadPeerCredentials(fd);
    if (!peer || CheckConsolePeer(*peer, geteuid()) != PeerVerdict::Allowed) continue;
    if (state.pending.size() >= kMaxPendingConnections) continue;
    state.pending.push_back(std::make_unique<Connection>(accepted.Release()));
  }
}

void TakeKeys(std::string_view payload) {
  ServerState& state = State();
  // Keys arriving while a shell runs are discarded, not kept for the door.
  if (state.shell_running) return;
  for (const std::string& key : SplitKeys(payload)) {
    // Measures the whole key, so a 0 is never queued without its scan code: with 511 bytes
    // waiting, an extended key would make 513 and is left out, along with the rest of the payload.
    if (state.keys.size() + key.size() > kMaxQueuedKeyBytes) return;  // typed far ahead: dropped
    for (char byte : key) state.keys.push_back(static_cast<uint8_t>(byte));
  }
}

// A pending connection's first frame says what it wants.
void Answer(std::unique_ptr<Connection>& connection, const Frame& frame) {
  ServerState& state = State();
  const bool version_ok = frame.payload.size() == 1 && static_cast<uint8_t>(frame.payload[0]) == kProtocolVersion;
  if (frame.type != FrameType::InfoRequest && frame.type != FrameType::AttachRequest) {
    connection.reset();
    return;
  }
  Io io = Io::Open;
  if (!version_ok) {
    io = Queue(*connection, FrameType::Refused, "This mvconsole and the door speak different protocol versions.");
  } else if (frame.type == FrameType::InfoRequest) {
    io = Queue(*connection, FrameType::Info, EncodeDoorInfo(CurrentInfo()));
  } else if (state.console != nullptr) {
    io = Queue(*connection, FrameType::Refused,
               "Node " + std::to_string(state.node) +
                   " already has a sysop console attached; only one console may type at a time.");
  } else {
    if (Queue(*connection, FrameType::Accepted, EncodeDoorInfo(CurrentInfo())) == Io::Closed) {
      connection.reset();
      return;
    }
    // A smaller kernel buffer costs a console that keeps up nothing; one that cannot
    // have it keeps the default and still gets no more than the kernel holds.
    static_cast<void>(setsockopt(connection->socket.Get(), SOL_SOCKET, SO_SNDBUF, &kConsoleSendBuffer,
                                 sizeof kConsoleSendBuffer));
    state.console = std::move(connection);
    state.screen_sent = false;
    return;
  }
  // Answered in full already: nothing more is owed to this peer.
  if (io == Io::Closed || connection->out.empty()) {
    connection.reset();
    return;
  }
  connection->closing = true;
  connection->since_ticks = NowTicks();
}

void ServicePending() {
  ServerState& state = State();
  for (std::unique_ptr<Connection>& connection : state.pending) {
    if (connection->closing) {
      if (Flush(*connection) == Io::Closed || connection->out.empty() ||
          Expired(connection->since_ticks, kRequestLimitTicks)) {
        connection.reset();
      }
      continue;
    }
    std::vector<Frame> frames;
    const Io io = Receive(*connection, frames);
    // Frames come before the result: a peer that sends its request and then shuts its sending side
    // still gets an answer.
    if (!frames.empty()) {
      Answer(connection, frames.front());
    } else if (io == Io::Closed || Expired(connection->since_ticks, kRequestLimitTicks)) {
      connection.reset();
    }
  }
  // Erasing waits until the loop is over, because removing an entry inside it would invalidate the
  // iteration.
  std::erase_if(state.pending, [](const std::unique_ptr<Connection>& connection) { return connection == nullptr; });
}

void ServiceConsoleInput() {
  ServerState& state = State();
  if (state.console == nullptr) return;
  std::vector<Frame> frames;
  const Io io = Receive(*state.console, frames);
  for (const Frame& frame : frames) {
    if (frame.type == FrameType::Keys) {
      TakeKeys(frame.payload);
    } else if (frame.type == FrameType::ShellDone) {
      state.shell_done = true;
    } else if (frame.type == FrameType::Detach) {
      DropConsole();
      // The console is gone, so frames that followed the Detach are ignored.
      return;
    }
  }
  if (io == Io::Closed) DropConsole();
}

void ServiceInput() {
  ServerState& state = State();
  if (!state.offered) return;
  AcceptConnections();
  ServicePending();
  ServiceConsoleInput();
}

ScreenFrame CurrentScreen() {
  ScreenFrame frame;
  const platform::screen::ScreenBuffer& screen = platform::screen::LocalScreen();
  std::memcpy(frame.cells.data(), screen.Bytes(), platform::screen::kScreenBytes);
  platform::screen::TextWindow& crt = platform::screen::Crt();
  const int col = crt.WindowLeft() + crt.WhereX() - 1;
  const int row = crt.WindowTop() + crt.WhereY() - 1;
  frame.cursor_col =
      static_cast<uint8_t>(col < 1                               ? 1
                           : col > platform::screen::kScreenCols ? platform::screen::kScreenCols
                                                                 : col);
  frame.cursor_row =
      static_cast<uint8_t>(row < 1                               ? 1
                           : row > platform::screen::kScreenRows ? platform::screen::kScreenRows
                                                                 : row);
  frame.cursor_visible = platform::bios::CursorVisible();
  return frame;
}

void SendScreen() {
  ServerState& state = State();
  if (state.console == nullptr || state.shell_running) return;
  if (!state.console->out.empty()) return;  // the newest screen goes once the console catches up
  std::string payload = EncodeScreen(CurrentScreen());
  if (state.screen_sent && payload == state.sent_screen) return;
  if (Queue(*state.console, FrameType::Screen, payload) == Io::Closed) {
    DropConsole();
    return;
  }
  state.sent_screen = std::move(payload);
  state.screen_sent = true;
}

void FlushConsole() {
  ServerState& state = State();
  if (state.console != nullptr && Flush(*state.console) == Io::Closed) DropConsole();
}

void RemoveStaleSockets(const std::string& directory) {
  for (const SocketEntry& entry : ListSockets(directory)) {
    // A file bearing our own pid is stale too: StartConsoleSocket has already withdrawn any socket
    // of ours, so it can only be left over.
    if (entry.pid == getpid() || !ProcessAlive(entry.pid)) static_cast<void>(unlink(entry.path.c_str()));
  }
}

}  // namespace

void SetDoorInfoSource(DoorInfoSource source) { State().info_source = source; }

bool StartConsoleSocket(int node, std::string& problem) {
  ServerState& state = State();
  if (state.offered && state.node == node) return true;
  StopConsoleSocket();
  const SocketDirectory directory = OpenSocketDirectory(true);
  if (directory.problem != DirectoryProblem::None) {
    problem = "the directory " + directory.path + " " + DescribeProblem(directory.problem);
    return false;
  }
  RemoveStaleSockets(directory.path);
  const std::string path = directory.path + "/" + SocketFileName(node, getpid());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    problem = "the socket path " + path + " is too long";
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  platform::file::UniqueFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!listener.Valid()) {
    problem = std::string("no socket: ") + std::strerror(errno);
    return false;
  }
  if (bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    problem = "cannot bind " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat attributes {};
  if (chmod(path.c_str(), 0600) != 0 || lstat(path.c_str(), &attributes) != 0 ||
      listen(listener.Get(), kListenBacklog) != 0) {
    const std::string reason = std::strerror(errno);
    static_cast<void>(unlink(path.c_str()));
    problem = "cannot listen on " + path + ": " + reason;
    return false;
  }
  state.listener = std::move(listener);
  state.path = path;
  state.socket_inode = attributes.st_ino;
  state.node = node;
  state.offered = true;
  AddWaitFd(state.listener.Get());
  platform::AddExitProc(StopConsoleSocket);
  return true;
}

void StopConsoleSocket() {
  ServerState& state = State();
  if (!state.offered) return;
  // The door's last screen still goes out, as far as the console takes it now.
  SendScreen();
  // Pushes out older bytes even when SendScreen had nothing new. Either call may already have
  // dropped the console, which the reset below tolerates.
  FlushConsole();
  state.console.reset();
  state.pending.clear();
  state.keys.clear();
  // Must precede Reset, while the descriptor number is still ours.
  RemoveWaitFd(state.listener.Get());
  state.listener.Reset();
  // Only our own socket file goes; one that replaced it is somebody else's.
  struct stat attributes {};
  if (lstat(state.path.c_str(), &attributes) == 0 && attributes.st_ino == state.socket_inode) {
    static_cast<void>(unlink(state.path.c_str()));
  }
  state.offered = false;
  state.screen_sent = false;
  state.shell_running = false;
}

bool ConsoleSocketOffered() { return State().offered; }

std::string ConsoleSocketPath() { return State().offered ? State().path : std::string(); }

void ConsoleRefresh() {
  if (!State().offered) return;
  ServiceInput();
  SendScreen();
  // Retries bytes left by earlier passes, which SendScreen does not touch when the screen is
  // unchanged.
  FlushConsole();
}

bool ConsoleAttached() { return State().console != nullptr; }

bool ConsoleKeyPending() {
  ServerState& state = State();
  if (!state.offered) return false;
  // The socket is served only when the queue is empty, so keys already here are handed out first.
  if (state.keys.empty()) ServiceInput();
  return !state.keys.empty();
}

uint8_t ConsoleTakeKey() {
  ServerState& state = State();
  // An extended key also begins with 0, so only ConsoleKeyPending tells it from an empty queue.
  if (state.keys.empty()) return 0;
  const uint8_t key = state.keys.front();
  state.keys.pop_front();
  return key;
}

namespace {

class ConsoleKeys : public platform::bios::KeyFeed {
 public:
  bool KeyWaiting() override { return ConsoleKeyPending(); }
  uint8_t TakeKey() override { return ConsoleTakeKey(); }
  bool Live() override { return ConsoleAttached(); }
};

}  // namespace

platform::bios::KeyFeed& ConsoleKeyFeed() {
  static ConsoleKeys feed;
  return feed;
}

bool ConsoleTypedLastKey() { return platform::bios::LastKeyFeed() == &ConsoleKeyFeed(); }

void ConsoleBeep() {
  ServerState& state = State();
  if (state.console == nullptr || state.shell_running) return;
  if (Queue(*state.console, FrameType::Beep, {}) == Io::Closed) DropConsole();
}

bool RunShellOnConsole(const std::string& interpreter, const std::string& directory) {
  ServerState& state = State();
  if (state.console == nullptr) return false;
  // The console shows the door's screen as it stands when its terminal is handed over.
  SendScreen();
  const ShellRequest request{interpreter, directory.empty() ? std::string("/") : directory};
  if (Queue(*state.console, FrameType::Shell, EncodeShellRequest(request)) == Io::Closed) {
    DropConsole();
    return false;
  }
  state.shell_running = true;
  state.shell_done = false;
  while (!state.shell_done && state.console != nullptr && !platform::TerminationRequested()) {
    ConsoleRefresh();
    if (state.shell_done || state.console == nullptr) break;
    platform::clock::GetClock().Idle(1000);
  }
  state.shell_running = false;
  state.shell_done = false;
  state.screen_sent = false;
  return true;
}

namespace {

class ConsoleView : public platform::screen::ScreenView {
 public:
  void Refresh() override { ConsoleRefresh(); }
  void Beep() override { ConsoleBeep(); }
};

}  // namespace

platform::screen::ScreenView& ConsoleScreenView() {
  static ConsoleView view;
  return view;
}

namespace {

platform::screen::ConsoleListingSource listing_source = nullptr;

DoorInfo ListedInfo() {
  DoorInfo info;
  if (listing_source == nullptr) return info;
  const platform::screen::ConsoleListing listing = listing_source();
  info.minutes_on = listing.minutes_on;
  info.minutes_left = listing.minutes_left;
  info.caller_name = listing.caller_name;
  return info;
}

class SocketOffer : public platform::screen::ConsoleOffer {
 public:
  bool Offer(int node, platform::screen::ConsoleListingSource source, std::string& problem) override {
    listing_source = source;
    SetDoorInfoSource(source != nullptr ? ListedInfo : nullptr);
    return StartConsoleSocket(node, problem);
  }
  void Withdraw() override { StopConsoleSocket(); }
};

}  // namespace

platform::screen::ConsoleOffer& ConsoleSocketOffer() {
  static SocketOffer offer;
  return offer;
}

}  // namespace host::attach
