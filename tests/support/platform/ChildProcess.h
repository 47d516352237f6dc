// A forked child process driven step by step through pipes, for tests that hold
// opens and locks "elsewhere", and a user to become in it.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <cerrno>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

namespace testing_support {

// The child's end of the conversation with the test.
class ChildChannel {
 public:
  ChildChannel(int from_parent, int to_parent) : from_parent_(from_parent), to_parent_(to_parent) {}
  // Blocks until the test sends a byte; 0 when the test has gone.
  char Receive() {
    char c = 0;
    while (true) {
      const ssize_t got = read(from_parent_, &c, 1);
      if (got == 1) return c;
      if (got < 0 && errno == EINTR) continue;
      return 0;
    }
  }
  void Send(char c) {
    while (write(to_parent_, &c, 1) < 0 && errno == EINTR) {
    }
  }

 private:
  int from_parent_;
  int to_parent_;
};

// A forked child that runs body and ends with its result as exit status. The body
// must not use test assertions; it reports through the channel and its exit code.
class ChildProcess {
 public:
  static constexpr int kReplyTimeoutMs = 60000;

  explicit ChildProcess(const std::function<int(ChildChannel&)>& body) {
    int down[2];
    int up[2];
    if (pipe2(down, O_CLOEXEC) != 0 || pipe2(up, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    pid_ = fork();
    if (pid_ < 0) {
      ADD_FAILURE() << "fork failed";
      return;
    }
    if (pid_ == 0) {
      close(down[1]);
      close(up[0]);
      ChildChannel channel(down[0], up[1]);
      int code = 99;
      try {
        code = body(channel);
      } catch (...) {
        code = 98;
      }
      _exit(code);
    }
    close(down[0]);
    close(up[1]);
    to_child_ = down[1];
    from_child_ = up[0];
  }
  ~ChildProcess() {
    if (to_child_ >= 0) close(to_child_);
    if (from_child_ >= 0) close(from_child_);
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void Send(char c) {
    if (write(to_child_, &c, 1) != 1) ADD_FAILURE() << "cannot talk to the child";
  }
  // The child's next byte; 0 (and a test failure) if none comes in time.
  char Receive() {
    pollfd waiting{from_child_, POLLIN, 0};
    const int ready = poll(&waiting, 1, kReplyTimeoutMs);
    char c = 0;
    if (ready != 1 || read(from_child_, &c, 1) != 1) {
      ADD_FAILURE() << "the child did not answer";
      return 0;
    }
    return c;
  }
  // Sends a command and waits for the child's answer.
  char Ask(char c) {
    Send(c);
    return Receive();
  }
  // The child's exit status (-1 when it did not exit normally).
  int Wait() {
    if (pid_ <= 0 || reaped_) return -1;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) return -1;
    }
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  bool reaped_ = false;
};

// A user and group no file of the tests belongs to (nobody, nogroup).
constexpr uid_t kOtherUid = 65534;
constexpr gid_t kOtherGid = 65534;

// In a forked child of a test run as root: becomes another user for good. False if
// the change did not take.
inline bool BecomeUser(uid_t uid, gid_t gid) {
  return setgroups(0, nullptr) == 0 && setresgid(gid, gid, gid) == 0 && setresuid(uid, uid, uid) == 0;
}

}  // namespace testing_support
