// Peer credentials of console sockets and the checks on them.
#include "host/attach/PeerCredentials.h"

#include <sys/socket.h>

namespace host::attach {

// Fetches the process, user and group ids the kernel holds for a socket's peer and judges them,
// user before process, so the verdict names the first test that fails.
std::optional<PeerCredentials> ReadPeerCredentials(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) {
    return std::nullopt;
  }
  return PeerCredentials{credentials.pid, credentials.uid, credentials.gid};
}

PeerVerdict CheckConsolePeer(const PeerCredentials& peer, uid_t door_uid) {
  if (peer.uid != door_uid) return PeerVerdict::OtherUser;
  if (peer.pid <= 0) return PeerVerdict::UnknownProcess;
  return PeerVerdict::Allowed;
}

PeerVerdict CheckDoorPeer(const PeerCredentials& peer, uid_t console_uid, pid_t expected_pid) {
  if (peer.uid != console_uid) return PeerVerdict::OtherUser;
  // Tested before the comparison below, so an expected_pid of 0 can't match a peer whose pid is
  // also 0.
  if (peer.pid <= 0) return PeerVerdict::UnknownProcess;
  if (peer.pid != expected_pid) return PeerVerdict::WrongProcess;
  return PeerVerdict::Allowed;
}

}  // namespace host::attach
