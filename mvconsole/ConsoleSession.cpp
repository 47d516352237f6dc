// The attached console's loop: one wait over this terminal and the door's socket, keys
// out in Keys frames, frames in through the parser, and the door's shell run here.
#include "mvconsole/ConsoleSession.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "mvconsole/DoorSockets.h"
#include "platform/Halt.h"
#include "host/attach/ConsoleDirectory.h"
#include "platform/clock/Clock.h"
#include "platform/bios/LocalKeyboard.h"
#include "host/console/Presenter.h"
#include "host/console/SysopTerminal.h"
#include "platform/bios/Cursor.h"
#include "platform/screen/TextWindow.h"
#include "host/Interpreter.h"
#include "host/WaitSet.h"
#include "platform/screen/ScreenBuffer.h"

namespace mvconsole {

namespace {

using host::attach::Frame;
using host::attach::FrameType;

// How long AttachToNode waits for the door's answer to its request, in all and not for each read.
constexpr int kAnswerTimeoutMs = 5000;
// The limit for each frame sent once attached; a door that takes no bytes for that long is treated
// as ended.
constexpr int kSendTimeoutMs = 5000;

// DoorEnded stands for each end but a detach: a closed socket, a send that failed or ran out of
// time, or frames out of step.
enum class Outcome { Detached, DoorEnded };

// The door's shell on this terminal, in the door's directory; the door waits for
// ShellDone meanwhile.
void RunDoorShell(const host::attach::ShellRequest& request) {
  // The presenter gives up the terminal before the interpreter starts and takes it back only after
  // it has finished, so the two never draw on it at once.
  host::console::PresenterSuspend();
  platform::dos::InterpreterRun run;
  run.path = request.interpreter;
  run.directory = request.directory;
  run.search_path = true;
  host::RunInterpreterAndWait(run);
  host::console::PresenterResume();
}

// Owns the connection for as long as the console is attached. It goes on with the parser that read
// the door's answer, because that parser may already hold the beginning of the next frame.
class AttachedConsole {
 public:
  AttachedConsole(platform::file::UniqueFd socket, host::attach::FrameParser parser)
      : socket_(std::move(socket)), parser_(std::move(parser)) {}

  // Runs the frames that came with the door's answer, then the loop.
  Outcome Run(const std::vector<Frame>& early_frames) {
    for (const Frame& frame : early_frames) {
      if (!Handle(frame)) return Outcome::DoorEnded;
    }
    // Exchange accepts an answer even if garbage came after it, so a broken stream has to be
    // caught here before the loop reads on.
    if (parser_.Broken()) return Outcome::DoorEnded;
    // Makes the socket part of the wait, so that Idle below can end when the door sends and not
    // only on a key.
    host::AddWaitFd(socket_.Get());
    for (;;) {
      platform::CheckTermination();
      // An empty optional means go on; a value ends the session. Keys go out before frames are
      // read in each round.
      if (const std::optional<Outcome> end = ForwardKeys()) return *end;
      if (const std::optional<Outcome> end = ReceiveFrames()) return *end;
      platform::clock::GetClock().Idle(1000);
    }
  }

 private:
  std::optional<Outcome> ForwardKeys() {
    // The keys waiting now are gathered and leave in one frame, in the order they were typed.
    std::string keys;
    while (platform::bios::LocalKeyPressed()) {
      const uint8_t key = platform::bios::LocalReadKey();
      // A zero byte announces an extended key whose second byte follows. Both are read together,
      // so the pair is never split between frames and a second byte equal to kDetachKey does not
      // detach.
      if (key == 0) {
        keys.push_back('\0');
        keys.push_back(static_cast<char>(platform::bios::LocalReadKey()));
      } else if (key == kDetachKey) {
        // Keys typed before Ctrl-] still go to the door, ahead of the Detach frame. Neither result
        // matters, since the session ends here in either case.
        Send(keys);
        static_cast<void>(SendAll(socket_.Get(), host::attach::EncodeFrame(FrameType::Detach, {}), kSendTimeoutMs));
        return Outcome::Detached;
      } else {
        keys.push_back(static_cast<char>(key));
      }
    }
    if (!Send(keys)) return Outcome::DoorEnded;
    return std::nullopt;
  }

  bool Send(const std::string& keys) {
    // With no keys there is nothing to send, and true lets the loop go on; no empty Keys frame is
    // made on idle rounds.
    if (keys.empty()) return true;
    return SendAll(socket_.Get(), host::attach::EncodeFrame(FrameType::Keys, keys), kSendTimeoutMs);
  }

  std::optional<Outcome> ReceiveFrames() {
    // Reads until the socket is empty, so a burst of frames is worked off before the loop waits
    // again. MSG_DONTWAIT keeps the read from blocking, which would hold up the keys.
    for (;;) {
      char buffer[8192];
      const ssize_t got = recv(socket_.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
      // Zero means the door closed its end; a negative value here is an error other than an
      // interruption or an empty socket.
      if (got <= 0) return Outcome::DoorEnded;
      std::vector<Frame> frames;
      const bool in_step = parser_.Feed(std::string_view(buffer, static_cast<std::size_t>(got)), frames);
      // Frames completed before the stream went wrong are still carried out; in_step is looked at
      // only afterwards.
      for (const Frame& frame : frames) {
        if (!Handle(frame)) return Outcome::DoorEnded;
      }
      if (!in_step) return Outcome::DoorEnded;  // nothing after garbage can be trusted
    }
  }

  // Returns false only when an answer to the door could not be sent. A Screen payload that does
  // not decode is skipped and the session goes on, with the former picture left standing.
  bool Handle(const Frame& frame) {
    switch (frame.type) {
      case FrameType::Screen:
        if (const std::optional<host::attach::ScreenFrame> screen = host::attach::DecodeScreen(frame.payload)) {
          ApplyScreen(*screen);
          host::console::PresenterRefresh();
        }
        return true;
      case FrameType::Beep:
        host::console::PresenterBeep();
        return true;
      case FrameType::Shell:
        if (const std::optional<host::attach::ShellRequest> request =
                host::attach::DecodeShellRequest(frame.payload)) {
          // Brings the terminal up to the last screen received before the presenter is suspended
          // for the shell.
          host::console::PresenterRefresh();
          RunDoorShell(*request);
        }
        // The door waits for this even when the request could not be run.
        return SendAll(socket_.Get(), host::attach::EncodeFrame(FrameType::ShellDone, {}), kSendTimeoutMs);
      default:
        return true;  // nothing else is meant for an attached console
    }
  }

  platform::file::UniqueFd socket_;
  host::attach::FrameParser parser_;
};

std::string NodeText(int node) { return "node " + std::to_string(node); }

}  // namespace

void ApplyScreen(const host::attach::ScreenFrame& frame) {
  // Copies a full screen whatever the frame holds, so cells must have at least kScreenBytes bytes.
  std::memcpy(platform::screen::LocalScreen().Bytes(), frame.cells.data(), platform::screen::kScreenBytes);
  platform::screen::TextWindow& crt = platform::screen::Crt();
  // The frame's cursor counts over the whole screen while GotoXY counts within the window, so the
  // window is opened to full size first.
  crt.Window(1, 1, platform::screen::kScreenCols, platform::screen::kScreenRows);
  crt.GotoXY(frame.cursor_col, frame.cursor_row);
  platform::bios::SetCursorVisible(frame.cursor_visible);
}

// Rules out what would prevent an attach before it tries a socket. The exit code is 2 without a
// terminal, 1 when no attach came about, and 0 after a detach or the door's end.
SessionEnd AttachToNode(int node) {
  if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) {
    return {2, "mvconsole: attaching needs a terminal on standard input and output.\n"};
  }
  // Either side being too small is enough: 100x24 is refused. If the size cannot be found out, the
  // test is passed over and the attach goes on.
  if (int cols = 0, rows = 0;
      host::console::TerminalSize(cols, rows) &&
      (cols < platform::screen::kScreenCols || rows < platform::screen::kScreenRows)) {
    return {1, "mvconsole: the door's screen needs a terminal of at least 80x25; this one is " +
                   std::to_string(cols) + "x" + std::to_string(rows) + ".\n"};
  }
  const host::attach::SocketDirectory directory = host::attach::OpenSocketDirectory(false);
  // Built once for two exits: no socket directory at all, and a directory in which no socket led
  // to this node's door.
  const std::string none_running =
      "mvconsole: no door is running on " + NodeText(node) + ".\n" + OtherUsersHint(node);
  if (directory.problem == host::attach::DirectoryProblem::Missing) return {1, none_running};
  if (directory.problem != host::attach::DirectoryProblem::None) {
    return {1, "mvconsole: the directory " + directory.path + " " +
                   host::attach::DescribeProblem(directory.problem) + "; refusing to use it.\n"};
  }
  // A node can have more than one socket entry, for instance a stale one beside a live one, so a
  // failed connection moves on to the next. A door that connects but does not answer ends the
  // search.
  for (const host::attach::SocketEntry& entry : host::attach::ListSockets(directory.path)) {
    if (entry.node != node) continue;
    platform::file::UniqueFd socket;
    if (ConnectToDoor(entry, socket) != ConnectResult::Connected) continue;
    host::attach::FrameParser parser(host::attach::Direction::ToConsole);
    std::vector<Frame> frames;
    if (!Exchange(socket.Get(), FrameType::AttachRequest, kAnswerTimeoutMs, parser, frames)) {
      return {1, "mvconsole: the door on " + NodeText(node) + " does not answer.\n"};
    }
    // Exchange returns true only with at least one frame, so front() is valid here.
    const Frame& answer = frames.front();
    if (answer.type == FrameType::Refused) return {1, "mvconsole: " + answer.payload + "\n"};
    if (answer.type != FrameType::Accepted) continue;
    // The answer itself is taken out; what remains came in the same reads and is handed to Run,
    // which would otherwise miss it.
    frames.erase(frames.begin());
    // In place before the presenter takes over the terminal and before Run starts its calls to
    // CheckTermination.
    platform::InstallTerminationSignals();
    if (!host::console::PresenterStart()) {
      return {1, "mvconsole: this terminal cannot show the door's screen (check TERM).\n"};
    }
    AttachedConsole console(std::move(socket), std::move(parser));
    const Outcome outcome = console.Run(frames);
    // Stops the presenter before either message is returned for printing.
    host::console::PresenterStop();
    if (outcome == Outcome::Detached) {
      return {0, "\r\nmvconsole: detached from " + NodeText(node) + "; the door runs on.\r\n"};
    }
    return {0, "\r\nmvconsole: the door on " + NodeText(node) + " has ended.\r\n"};
  }
  return {1, none_running};
}

}  // namespace mvconsole
