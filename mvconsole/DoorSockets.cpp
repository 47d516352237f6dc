// Finding and asking doors over their console sockets.
#include "mvconsole/DoorSockets.h"

#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "host/attach/PeerCredentials.h"
#include "platform/file/FileCalls.h"
#include "platform/text/Cp437.h"

namespace mvconsole {

namespace {

using host::attach::Frame;
using host::attach::FrameType;
using SteadyClock = std::chrono::steady_clock;

int RemainingMs(SteadyClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  // Never negative, because poll takes a negative timeout as waiting without end. Fractions are
  // cut off, so 0.4 ms left counts as 0.
  return left < 0 ? 0 : static_cast<int>(left);
}

std::string Padded(std::string text, std::size_t width) {
  // Only fills up; text already wider than the column is returned whole.
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string RightAligned(long value, int width) {
  char buffer[32];
  // The width comes from the argument: 7 in width 4 gives three blanks and the digit. A longer
  // number is not cut, and the buffer has room for a 64-bit one.
  std::snprintf(buffer, sizeof buffer, "%*ld", width, value);
  return buffer;
}

}  // namespace

// Sets socket_out only for Connected. On the other returns the new socket is closed by its
// UniqueFd.
ConnectResult ConnectToDoor(const host::attach::SocketEntry& entry, platform::file::UniqueFd& socket_out) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for its terminating zero, which the copy below includes; one exactly
  // as long as sun_path is refused.
  if (entry.path.size() >= sizeof address.sun_path) return ConnectResult::Failed;
  std::memcpy(address.sun_path, entry.path.c_str(), entry.path.size() + 1);
  platform::file::UniqueFd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!sock.Valid()) return ConnectResult::Failed;
  if (connect(sock.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Saved at once, since the calls that follow may change errno.
    const int error = errno;
    // Refused means that nobody listens behind the socket file, and a process that has gone cannot
    // come back to it. In both cases the file is a leftover and is removed, so later listings no
    // longer show it.
    if (error == ECONNREFUSED || !host::attach::ProcessAlive(entry.pid)) {
      static_cast<void>(platform::file::Remove(entry.path));
      return ConnectResult::Stale;
    }
    return ConnectResult::Failed;
  }
  // A connection alone does not show who is listening. The peer's credentials are checked against
  // this user and the process id of the entry before a single byte is sent.
  const std::optional<host::attach::PeerCredentials> peer = host::attach::ReadPeerCredentials(sock.Get());
  if (!peer || host::attach::CheckDoorPeer(*peer, geteuid(), entry.pid) != host::attach::PeerVerdict::Allowed) {
    return ConnectResult::Untrusted;
  }
  socket_out = std::move(sock);
  return ConnectResult::Connected;
}

bool SendAll(int fd, const std::string& bytes, int timeout_ms) {
  // One deadline for the whole text, so a door that takes a few bytes at a time cannot stretch the
  // wait.
  const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE that would
    // end the program.
    const ssize_t sent = send(fd, bytes.data() + done, bytes.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent > 0) {
      // send may take only part: if 3000 of 8000 bytes went, the next round starts at byte 3000.
      done += static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd room{fd, POLLOUT, 0};
      const int remaining = RemainingMs(deadline);
      // A poll that runs out is not judged here: the loop tries send once more, and if there is
      // still no room the remaining time is 0 and the call fails.
      if (remaining == 0 || poll(&room, 1, remaining) < 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

bool Exchange(int fd, FrameType request, int timeout_ms, host::attach::FrameParser& parser,
              std::vector<Frame>& frames) {
  // Taken before the request is sent, so sending uses up part of the wait: of 5000 ms, a send that
  // took 2000 leaves 3000 for the answer.
  const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
  const std::string version(1, static_cast<char>(host::attach::kProtocolVersion));
  if (!SendAll(fd, host::attach::EncodeFrame(request, version), timeout_ms)) return false;
  // The caller must pass frames empty, or the loop would not run and an old frame would pass for
  // the answer. More than one frame may come back if the door sent them together.
  while (frames.empty()) {
    pollfd readable{fd, POLLIN, 0};
    const int remaining = RemainingMs(deadline);
    // With no time left this only looks whether data is there already and returns 0 if not, which
    // ends the wait.
    const int ready = poll(&readable, 1, remaining);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[4096];
    const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return false;
    // Garbage after a complete frame does not spoil the answer. A caller that goes on reading has
    // to ask the parser whether it is broken.
    if (!parser.Feed(std::string_view(buffer, static_cast<std::size_t>(got)), frames) && frames.empty()) {
      return false;
    }
  }
  return true;
}

// Asks the doors one after another, each with the full timeout: three silent doors at 1000 ms take
// about 3 seconds. Sockets that cannot be connected to are left out.
std::vector<RunningDoor> FindDoors(const std::string& directory, int answer_timeout_ms) {
  std::vector<RunningDoor> doors;
  for (const host::attach::SocketEntry& entry : host::attach::ListSockets(directory)) {
    platform::file::UniqueFd sock;
    if (ConnectToDoor(entry, sock) != ConnectResult::Connected) continue;
    RunningDoor door{entry, std::nullopt};
    host::attach::FrameParser parser(host::attach::Direction::ToConsole);
    std::vector<Frame> frames;
    // A door that does not answer, or answers with another frame, stays in the list with info
    // empty, and FormatListing names its process instead.
    if (Exchange(sock.Get(), FrameType::InfoRequest, answer_timeout_ms, parser, frames) &&
        frames.front().type == FrameType::Info) {
      door.info = host::attach::DecodeDoorInfo(frames.front().payload);
    }
    doors.push_back(std::move(door));
  }
  return doors;
}

std::string FormatListing(const std::vector<RunningDoor>& doors) {
  if (doors.empty()) return "No doors are running.\n";
  std::string text = "Node  Caller                          Time on  Time left\n";
  for (const RunningDoor& door : doors) {
    // The widths here and below follow the heading: 4 for the node, 30 for the caller, 7 and 9 for
    // the times, with two blanks between.
    text += RightAligned(door.socket.node, 4) + "  ";
    if (!door.info) {
      text += "(process " + std::to_string(door.socket.pid) + " does not answer)\n";
      continue;
    }
    // Names are code page 437; padded by characters, not by their UTF-8 bytes.
    std::string name = door.info->caller_name.substr(0, 30);
    name = Padded(name, 30);
    text += platform::text::Cp437ToUtf8(name) + "  " + RightAligned(door.info->minutes_on, 7) + "  " +
            RightAligned(door.info->minutes_left, 9) + "\n";
  }
  return text;
}

namespace {

std::string UserName(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  // getpwuid_r also returns 0 when there is no such user, and then only found tells. The name lies
  // in the local buffer and is copied into the returned string before that goes away.
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) return found->pw_name;
  return "uid " + std::to_string(uid);
}

}  // namespace

// With a node only that node's doors are named, without one all that were found. The result is
// empty when there is nothing to tell, so callers can append it as it is.
std::string OtherUsersHint(std::optional<int> node) {
  std::string text;
  std::string example_user;
  for (const host::attach::OtherUserSockets& other : host::attach::FindOtherUsersSockets(geteuid())) {
    const std::string user = UserName(other.uid);
    // What runs in a directory that may not be listed is unknown, so it is mentioned even when a
    // certain node was asked for.
    if (!other.listed) {
      text += "  user " + user + ": " + other.path + " (this user may not list it)\n";
      if (example_user.empty()) example_user = user;
      continue;
    }
    std::string nodes;
    for (const host::attach::SocketEntry& entry : other.sockets) {
      if (node && entry.node != *node) continue;
      nodes += (nodes.empty() ? "" : ", ") + std::to_string(entry.node);
    }
    // Drops a user whose sockets are all for other nodes.
    if (nodes.empty()) continue;
    text += "  user " + user + ": node " + nodes + "\n";
    // The first user named serves as the example. It is set wherever text grows, so the sudo line
    // below has a name whenever it is printed.
    if (example_user.empty()) example_user = user;
  }
  if (text.empty()) return "";
  return "Doors of other users run here; a door's console belongs to the user it runs as:\n" + text +
         "Run mvconsole as that user, for example: sudo -u " + example_user + " mvconsole" +
         (node ? " " + std::to_string(*node) : std::string()) + "\n";
}

}  // namespace mvconsole
