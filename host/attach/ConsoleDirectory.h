// Where the sysop console sockets of a user's doors live, and the checks that keep the
// place private: $XDG_RUNTIME_DIR/minvault, else /tmp/minvault-<uid>, a directory the
// user owns that nobody else may write, reached without following a symlink. Also the
// socket names (node-<N>.<pid>.sock, N a 16-bit node number that may be negative) and
// the listing of them.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::attach {

enum class DirectoryProblem {
  None,
  NotADirectory,     // something else, or a symlink, stands at the path
  WrongOwner,        // another user owns it
  WritableByOthers,  // group or others may write it
  Missing,           // it does not exist (and was not to be created)
  Unusable,          // it could not be created or opened
};

// Whether a directory with these attributes may hold the sockets of own_uid.
DirectoryProblem CheckSocketDirectory(const struct stat& attributes, uid_t own_uid);
// Whether the directory above it is safe: owned by own_uid or root, and either
// writable by nobody else or sticky (as /tmp), so nobody can swap the directory.
DirectoryProblem CheckParentDirectory(const struct stat& attributes, uid_t own_uid);
std::string DescribeProblem(DirectoryProblem problem);

// The directory's path for this user, from the environment.
std::string SocketDirectoryPath(uid_t own_uid);

struct SocketDirectory {
  std::string path;
  DirectoryProblem problem = DirectoryProblem::None;
};

// Finds (and with create, makes with mode 0700) the directory and checks it and its
// parent. problem is None when it may be used.
SocketDirectory OpenSocketDirectory(bool create);

// A door's socket file: node-<N>.<pid>.sock.
std::string SocketFileName(int node, pid_t pid);

struct SocketEntry {
  int node = 0;
  pid_t pid = 0;
  std::string path;
};

std::optional<SocketEntry> ParseSocketFileName(std::string_view directory, std::string_view name);

// The sockets in a directory, ordered by node and pid. Only sockets count; other
// entries and symlinks are left alone.
std::vector<SocketEntry> ListSockets(const std::string& directory);

// True when a process with this id exists (whoever owns it).
bool ProcessAlive(pid_t pid);

// Another user's socket directory that holds doors' sockets, or may: its sockets of
// live processes when this user may list it (root may), else none and listed false.
struct OtherUserSockets {
  uid_t uid = 0;
  std::string path;
  bool listed = false;
  std::vector<SocketEntry> sockets;
};

// The socket directories of users other than own_uid, by uid: /tmp/minvault-<uid> and
// /run/user/<uid>/minvault, each a directory (no link) its uid owns. Listed ones
// without a live socket are left out. Nothing is connected to or changed.
std::vector<OtherUserSockets> FindOtherUsersSockets(uid_t own_uid);

}  // namespace host::attach
