// Whom the console sockets accept: the kernel's peer credentials, the door's check
// (its own user only) and the console's check (its own user's door, the process the
// socket's name gives).
#include "host/attach/PeerCredentials.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using host::attach::CheckConsolePeer;
using host::attach::CheckDoorPeer;
using host::attach::PeerCredentials;
using host::attach::PeerVerdict;

TEST(AttachCredentials, TheDoorTakesOnlyItsOwnUser) {
  struct Case {
    uid_t door_uid;
    PeerCredentials peer;
    PeerVerdict expected;
  } const cases[] = {
      {1000, {4242, 1000, 1000}, PeerVerdict::Allowed},
      {1000, {4242, 1001, 1000}, PeerVerdict::OtherUser},
      {1000, {4242, 0, 0}, PeerVerdict::OtherUser},        // not even root, for a user's door
      {0, {4242, 0, 0}, PeerVerdict::Allowed},             // root's door: root
      {0, {4242, 65534, 65534}, PeerVerdict::OtherUser},   // nobody on root's door
      {1000, {0, 1000, 1000}, PeerVerdict::UnknownProcess},  // a peer from another pid namespace
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "door " << c.door_uid << " peer uid " << c.peer.uid << " pid " << c.peer.pid);
    EXPECT_EQ(CheckConsolePeer(c.peer, c.door_uid), c.expected)
        << "door " << c.door_uid << " peer uid " << c.peer.uid << " pid " << c.peer.pid;
  }
}

TEST(AttachCredentials, TheConsoleTalksOnlyToTheDoorTheNamePromises) {
  struct Case {
    PeerCredentials peer;
    pid_t expected_pid;
    PeerVerdict expected;
  } const cases[] = {
      {{4242, 1000, 1000}, 4242, PeerVerdict::Allowed},
      {{4243, 1000, 1000}, 4242, PeerVerdict::WrongProcess},
      {{4242, 1001, 1000}, 4242, PeerVerdict::OtherUser},
      {{0, 1000, 1000}, 4242, PeerVerdict::UnknownProcess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "peer pid " << c.peer.pid);
    EXPECT_EQ(CheckDoorPeer(c.peer, 1000, c.expected_pid), c.expected) << "peer pid " << c.peer.pid;
  }
}

TEST(AttachCredentials, TheKernelNamesThePeer) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const std::optional<PeerCredentials> peer = host::attach::ReadPeerCredentials(pair[0]);
  ASSERT_TRUE(peer.has_value());
  EXPECT_EQ(peer->pid, getpid());
  EXPECT_EQ(peer->uid, geteuid());
  EXPECT_EQ(CheckConsolePeer(*peer, geteuid()), PeerVerdict::Allowed);
  close(pair[0]);
  close(pair[1]);
  EXPECT_FALSE(host::attach::ReadPeerCredentials(pair[0]).has_value()) << "a closed descriptor names nobody";
}

}  // namespace
