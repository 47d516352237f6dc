// mvconsole's side of finding doors: connecting to a door's console socket with the
// door's credentials checked, one request and its answer with a time-out, the listing
// of the running doors, and the removal of sockets that dead doors left behind.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/attach/ConsoleDirectory.h"
#include "host/attach/ConsoleProtocol.h"
#include "platform/file/UniqueFd.h"

namespace mvconsole {

enum class ConnectResult {
  Connected,
  Stale,      // nobody answers there, or its process is gone: the socket was removed
  Untrusted,  // another user's process, or not the door the name promises
  Failed,
};

ConnectResult ConnectToDoor(const host::attach::SocketEntry& entry, platform::file::UniqueFd& socket);

// Sends frame bytes, waiting up to timeout_ms for room; false when the door is gone.
bool SendAll(int fd, const std::string& bytes, int timeout_ms);

// Sends a request frame and waits up to timeout_ms for the door's answer: false when
// none came. Every frame read so far is in frames (the answer first); what came after
// them stays in the parser, so an attach goes on with both.
bool Exchange(int fd, host::attach::FrameType request, int timeout_ms, host::attach::FrameParser& parser,
              std::vector<host::attach::Frame>& frames);

struct RunningDoor {
  host::attach::SocketEntry socket;
  std::optional<host::attach::DoorInfo> info;  // empty: the door did not answer in time
};

// The doors with a live socket in the directory, in node order; stale sockets found
// on the way are removed.
std::vector<RunningDoor> FindDoors(const std::string& directory, int answer_timeout_ms);

// The listing as mvconsole prints it (UTF-8, one door a line under a heading).
std::string FormatListing(const std::vector<RunningDoor>& doors);

// What mvconsole adds when it finds no door of its own user (on node, or at all when
// node is empty): the doors of other users it can see, or their socket directories
// it may not list, and how to reach them (as that user). Empty when there are none.
std::string OtherUsersHint(std::optional<int> node);

}  // namespace mvconsole
