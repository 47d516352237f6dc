// Who is at the other end of a console socket, from the kernel's credentials
// (SO_PEERCRED), never from anything the peer says, and whom each end accepts.
#pragma once

#include <sys/types.h>

#include <optional>

namespace host::attach {

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

// The credentials the kernel recorded for the peer of a connected Unix socket.
std::optional<PeerCredentials> ReadPeerCredentials(int fd);

enum class PeerVerdict {
  Allowed,
  OtherUser,     // another user id than the door's (for a root door: than root)
  UnknownProcess,  // no process id the kernel could name (another pid namespace)
  WrongProcess,  // not the door the socket's name promises
};

// The door takes a console of its own user only: a door running as root takes root.
PeerVerdict CheckConsolePeer(const PeerCredentials& peer, uid_t door_uid);

// The console talks to a door of its own user whose process is the one the socket's
// name gives, so a socket left by a dead door and reused cannot pass for it.
PeerVerdict CheckDoorPeer(const PeerCredentials& peer, uid_t console_uid, pid_t expected_pid);

}  // namespace host::attach
