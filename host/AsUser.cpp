// Work done as another user in a child process (see AsUser.h).
#include "host/AsUser.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/file/UniqueFd.h"
#include "platform/file/WriteAll.h"

namespace host {

namespace {

using platform::file::UniqueFd;
using platform::file::WriteAll;
using platform::process::AsUserResult;
using platform::process::AsUserRunner;

// Exit codes of the child that tell the parent why no result came.
constexpr int kDone = 0;
// One above it, 4, is the child's code for a result it could not write whole, after the work had
// been called.
constexpr int kDropFailed = 3;

struct Identity {
  gid_t gid = 0;
  std::vector<gid_t> groups;
};

// The user's primary group and groups from the user database, looked up before the
// fork so the child calls nothing but the drop and the work.
bool LookUp(uid_t uid, Identity& identity, std::string& error) {
  // Holds the strings that entry points into; pw_name is still read by getgrouplist below, so the
  // buffer must outlive that loop.
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  const int failed = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
  // A uid without an entry is no error to getpwuid_r: it returns 0 and leaves found null, hence
  // both tests.
  if (failed != 0 || found == nullptr) {
    error = "uid " + std::to_string(uid) + " has no entry in the user database";
    return false;
  }
  identity.gid = entry.pw_gid;
  int count = 32;
  identity.groups.resize(static_cast<std::size_t>(count));
  // When the array is too small the call fails and sets count to the number needed. With 40 groups
  // the first call fails at 32, the array grows to 72, and the second call sets count to 40, to
  // which the resize below trims it.
  while (::getgrouplist(entry.pw_name, entry.pw_gid, identity.groups.data(), &count) < 0) {
    identity.groups.resize(static_cast<std::size_t>(count) + 32);
    count = static_cast<int>(identity.groups.size());
  }
  identity.groups.resize(static_cast<std::size_t>(count));
  return true;
}

// Groups first, then the group, then the user: after setresuid no way back is left.
bool Drop(uid_t uid, const Identity& identity) {
  if (::setgroups(identity.groups.size(), identity.groups.data()) != 0) return false;
  if (::setresgid(identity.gid, identity.gid, identity.gid) != 0) return false;
  if (::setresuid(uid, uid, uid) != 0) return false;
  uid_t r = 0, e = 0, s = 0;
  return ::getresuid(&r, &e, &s) == 0 && r == uid && e == uid && s == uid;
}

// Reads the pipe until the child closes it or the deadline passes; false on time out.
bool ReadUntilClosed(int fd, std::chrono::steady_clock::time_point deadline, std::string& output) {
  char buffer[4096];
  for (;;) {
    // Worked out anew on each pass, so output that trickles in cannot stretch the limit. Less than
    // a whole millisecond left rounds to 0 and counts as time out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    struct pollfd ready {fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // End of file and a read error both end the reading; the caller then judges by the child's
    // exit status.
    if (n <= 0) return true;
    output.append(buffer, static_cast<std::size_t>(n));
  }
}

AsUserResult RunInChild(uid_t uid, const std::function<std::string()>& work, std::chrono::milliseconds limit) {
  AsUserResult result;
  Identity identity;
  if (!LookUp(uid, identity, result.error)) return result;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    result.error = std::string("cannot make a pipe (") + std::strerror(errno) + ")";
    return result;
  }
  UniqueFd read_end(ends[0]);
  UniqueFd write_end(ends[1]);
  const pid_t child = ::fork();
  if (child < 0) {
    result.error = std::string("cannot start a process (") + std::strerror(errno) + ")";
    return result;
  }
  if (child == 0) {
    // With its own copy open, a child whose parent has died could block for ever on a full pipe.
    read_end.Reset();
    if (!Drop(uid, identity)) ::_exit(kDropFailed);
    ::_exit(WriteAll(write_end.Get(), work()) ? kDone : kDropFailed + 1);
  }
  // While the parent holds a write end, the pipe never reports end of file and even finished work
  // would run into the limit.
  write_end.Reset();

  // Read before the wait: a child with more output than the pipe holds cannot exit until someone
  // reads it.
  const bool closed = ReadUntilClosed(read_end.Get(), std::chrono::steady_clock::now() + limit, result.output);
  if (!closed) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!closed) {
    // The kill may have struck at any point of the work, and output may hold only part of a
    // result.
    result.may_have_run = true;
    result.error = "the work as uid " + std::to_string(uid) + " did not finish in time";
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == kDone) {
    result.ran = true;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == kDropFailed) {
    // The child left before calling work(), so may_have_run is not set here.
    result.error = "cannot take the identity of uid " + std::to_string(uid);
  } else {
    result.may_have_run = true;
    result.error = "the work as uid " + std::to_string(uid) + " ended without its result";
  }
  return result;
}

class ChildRunner final : public AsUserRunner {
 public:
  AsUserResult Run(uid_t uid, const std::function<std::string()>& work, std::chrono::milliseconds limit) override {
    return RunInChild(uid, work, limit);
  }
};

}  // namespace

AsUserRunner& HostAsUserRunner() {
  static ChildRunner runner;
  return runner;
}

}  // namespace host
