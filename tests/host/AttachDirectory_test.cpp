// The console sockets' directory: which directories may hold them (owner, write bits,
// symlinks, the parent), where it is, and the socket names mvconsole lists.
#include "host/attach/ConsoleDirectory.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/host/AttachRuntimeDir.h"

namespace {

using host::attach::CheckParentDirectory;
using host::attach::CheckSocketDirectory;
using host::attach::DirectoryProblem;

// Hands invented file attributes to the directory checks, then lets the same rules work on real
// directories, links and sockets under a temporary runtime directory. The checks take the
// attributes and the own uid as arguments, so the two table tests need no file system; Attributes
// sets mode and owner and leaves the rest zero. Later tests go through OpenSocketDirectory, whose
// argument says whether a missing directory may be made, and read the problem and path it returns.
// The last two tests cover socket names, built and parsed, and the listing that filters and sorts
// them.
struct stat Attributes(mode_t mode, uid_t owner) {
  struct stat attributes {};
  attributes.st_mode = mode;
  attributes.st_uid = owner;
  return attributes;
}

TEST(AttachDirectory, OnlyAPrivateDirectoryOfTheOwnUserHoldsSockets) {
  // A fixed uid, passed in as the own one, gives the same results whoever runs the test.
  constexpr uid_t kOwn = 1000;
  // The rows fix an order too: the symlink has write bits for everybody, yet NotADirectory is
  // expected, so the file type counts before the mode. Root gets no exception here: owner 0 is
  // WrongOwner.
  struct Case {
    mode_t mode;
    uid_t owner;
    DirectoryProblem expected;
  } const cases[] = {
      {S_IFDIR | 0700, kOwn, DirectoryProblem::None},
      {S_IFDIR | 0755, kOwn, DirectoryProblem::None},  // others may look, not write
      {S_IFDIR | 0770, kOwn, DirectoryProblem::WritableByOthers},
      {S_IFDIR | 0702, kOwn, DirectoryProblem::WritableByOthers},
      {S_IFDIR | 01777, kOwn, DirectoryProblem::WritableByOthers},  // sticky is no help here
      {S_IFDIR | 0700, 0, DirectoryProblem::WrongOwner},
      {S_IFDIR | 0700, 1001, DirectoryProblem::WrongOwner},
      {S_IFLNK | 0777, kOwn, DirectoryProblem::NotADirectory},
      {S_IFREG | 0600, kOwn, DirectoryProblem::NotADirectory},
  };
  for (const Case& c : cases) {
    // Octal makes a failing row read like the table: S_IFDIR | 0770 prints as 40770.
    SCOPED_TRACE(testing::Message() << std::oct << c.mode << " owner " << std::dec << c.owner);
    EXPECT_EQ(CheckSocketDirectory(Attributes(c.mode, c.owner), kOwn), c.expected)
        << std::oct << c.mode << " owner " << std::dec << c.owner;
  }
}

// In a sticky directory only root or the owner of the entry or directory may rename or delete an
// entry, so root's 01777 passes where 0777 fails. Unlike the socket directory, the parent may
// belong to root.
TEST(AttachDirectory, TheParentMustNotLetOthersSwapTheDirectory) {
  constexpr uid_t kOwn = 1000;
  struct Case {
    mode_t mode;
    uid_t owner;
    DirectoryProblem expected;
  } const cases[] = {
      {S_IFDIR | 01777, 0, DirectoryProblem::None},     // /tmp
      {S_IFDIR | 0700, kOwn, DirectoryProblem::None},   // the user's runtime directory
      {S_IFDIR | 0755, 0, DirectoryProblem::None},
      {S_IFDIR | 0777, 0, DirectoryProblem::WritableByOthers},
      {S_IFDIR | 0775, kOwn, DirectoryProblem::WritableByOthers},
      {S_IFDIR | 0700, 1001, DirectoryProblem::WrongOwner},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.mode << " owner " << std::dec << c.owner);
    EXPECT_EQ(CheckParentDirectory(Attributes(c.mode, c.owner), kOwn), c.expected)
        << std::oct << c.mode << " owner " << std::dec << c.owner;
  }
}

TEST(AttachDirectory, TheRuntimeDirectoryComesFirstThenAPerUserTmpDirectory) {
  testing_support::AttachRuntimeDir runtime;
  EXPECT_EQ(host::attach::SocketDirectoryPath(1000), runtime.SocketDir());
  // A relative path would depend on the working directory, so it counts like an unset variable and
  // the path under /tmp, ending in the uid, is expected.
  setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
  EXPECT_EQ(host::attach::SocketDirectoryPath(1000), "/tmp/minvault-1000");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(host::attach::SocketDirectoryPath(42), "/tmp/minvault-42");
}

TEST(AttachDirectory, IsCreatedPrivateAndAnUnsafeOneIsRefused) {
  testing_support::AttachRuntimeDir runtime;
  // Has to run while nothing exists yet: without leave to create, the answer is Missing.
  EXPECT_EQ(host::attach::OpenSocketDirectory(false).problem, DirectoryProblem::Missing);
  const host::attach::SocketDirectory made = host::attach::OpenSocketDirectory(true);
  ASSERT_EQ(made.problem, DirectoryProblem::None);
  struct stat attributes {};
  ASSERT_EQ(stat(made.path.c_str(), &attributes), 0);
  // The mask drops the file type but keeps the setuid, setgid and sticky bits, so these must be
  // clear too.
  EXPECT_EQ(attributes.st_mode & 07777, 0700u);

  ASSERT_EQ(chmod(made.path.c_str(), 0770), 0);
  // Leave to create does not mean leave to repair: an existing directory with mode 0770 is
  // reported, not quietly set to 0700.
  EXPECT_EQ(host::attach::OpenSocketDirectory(true).problem, DirectoryProblem::WritableByOthers);
  ASSERT_EQ(chmod(made.path.c_str(), 0700), 0);

  // The runtime directory itself open to all without the sticky bit: refused too.
  ASSERT_EQ(chmod(runtime.Base().c_str(), 0777), 0);
  // The socket directory is back at 0700, so this refusal can only come from the parent.
  EXPECT_EQ(host::attach::OpenSocketDirectory(true).problem, DirectoryProblem::WritableByOthers);
  ASSERT_EQ(chmod(runtime.Base().c_str(), 0700), 0);
}

TEST(AttachDirectory, ASymlinkAtThePlaceIsRefusedAndNotFollowed) {
  testing_support::AttachRuntimeDir runtime;
  const std::string elsewhere = runtime.Base() + "/elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  // The target is a private directory of the own user and would pass by itself. NotADirectory
  // therefore shows that the link is judged and not what it points to.
  ASSERT_EQ(symlink(elsewhere.c_str(), runtime.SocketDir().c_str()), 0);
  EXPECT_EQ(host::attach::OpenSocketDirectory(true).problem, DirectoryProblem::NotADirectory);
}

TEST(AttachDirectory, ADirectoryOwnedBySomeoneElseIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a directory away needs root";
  testing_support::AttachRuntimeDir runtime;
  ASSERT_EQ(mkdir(runtime.SocketDir().c_str(), 0700), 0);
  // The mode stays 0700, so the owner is the only thing wrong.
  ASSERT_EQ(chown(runtime.SocketDir().c_str(), 65534, 65534), 0);
  EXPECT_EQ(host::attach::OpenSocketDirectory(true).problem, DirectoryProblem::WrongOwner);
}

TEST(AttachDirectory, SocketNamesCarryNodeAndPid) {
  EXPECT_EQ(host::attach::SocketFileName(3, 4711), "node-3.4711.sock");
  const std::optional<host::attach::SocketEntry> entry =
      host::attach::ParseSocketFileName("/d", "node-12.345.sock");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->node, 12);
  EXPECT_EQ(entry->pid, 345);
  EXPECT_EQ(entry->path, "/d/node-12.345.sock");
  // A negative node number from a drop file names a socket that is listed too.
  for (const auto& [name, node] : {std::pair{"node--5.77.sock", -5}, {"node--32768.77.sock", -32768},
                                   {"node-32767.77.sock", 32767}}) {
    // The first dash belongs to the prefix and a second one is the sign: node--5 is node -5. The
    // ends of the range, -32768 and 32767, are still accepted.
    const std::optional<host::attach::SocketEntry> signed_entry = host::attach::ParseSocketFileName("/d", name);
    ASSERT_TRUE(signed_entry.has_value()) << name;
    EXPECT_EQ(signed_entry->node, node) << name;
    // Building the name from the parsed node must give the same text back.
    EXPECT_EQ(host::attach::SocketFileName(node, 77), name);
  }
  // Besides broken shapes, these cover pid 0, a negative pid, a minus before zero, text after the
  // pid or the ending, and the first node numbers out of range, 32768 and -32769.
  for (const char* wrong : {"node-1.sock", "node-.1.sock", "node-1..sock", "node-1.0.sock", "node-x.1.sock",
                            "node-1.1.sock.tmp", "nod-1.1.sock", "node---1.1.sock", "node--0.1.sock",
                            "node--.1.sock", "node-32768.1.sock", "node--32769.1.sock", "node-1.1x.sock",
                            "node-1.-1.sock"}) {
    EXPECT_FALSE(host::attach::ParseSocketFileName("/d", wrong).has_value()) << wrong;
  }
}

TEST(AttachDirectory, OnlySocketsAreListedInNodeOrder) {
  testing_support::AttachRuntimeDir runtime;
  const std::string dir = host::attach::OpenSocketDirectory(true).path;
  // Made in neither node nor pid order, so a sorted result cannot come from the order of creation.
  for (const char* name : {"node-2.20.sock", "node-1.30.sock", "node-1.10.sock"}) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dir + "/" + name;
    // The structure starts zeroed and the copy stops one byte short, so the path stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Closing leaves the socket file behind. The listing goes by the file's type, not by whether a
    // door answers.
    close(fd);
  }
  // The link leads to a real socket, so it is left out only if the link itself is examined. Node 0
  // would sort to the front, where a mistake shows at once.
  ASSERT_EQ(symlink((dir + "/node-1.10.sock").c_str(), (dir + "/node-0.5.sock").c_str()), 0);
  FILE* plain = fopen((dir + "/node-0.6.sock").c_str(), "w");
  ASSERT_NE(plain, nullptr);
  fclose(plain);
  std::vector<std::pair<int, pid_t>> listed;
  for (const host::attach::SocketEntry& entry : host::attach::ListSockets(dir)) {
    listed.emplace_back(entry.node, entry.pid);
  }
  // Equal nodes are ordered by pid: 1.10 comes before 1.30, then 2.20.
  EXPECT_EQ(listed, (std::vector<std::pair<int, pid_t>>{{1, 10}, {1, 30}, {2, 20}}));
}

}  // namespace
