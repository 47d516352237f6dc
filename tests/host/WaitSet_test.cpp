// The idle wait: woken by a readable registered descriptor or by WakeWaiter from
// another thread, and a wake is not lost when it comes before the wait; and what each
// wait found, for readers that skip a quiet descriptor.
#include "host/WaitSet.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

// Long enough that a wait which is not woken fails the test rather than passing.
constexpr int kNeverMs = 120000;

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    close(fds[0]);
    close(fds[1]);
  }
};

TEST(WaitSetTest, NothingPendingTimesOut) {
  host::WaitForActivity(0);  // drain wakes left by earlier tests
  EXPECT_FALSE(host::WaitForActivity(0));
}

TEST(WaitSetTest, WakeBeforeTheWaitIsKeptAndThenDrained) {
  host::WakeWaiter();
  host::WakeWaiter();
  EXPECT_TRUE(host::WaitForActivity(kNeverMs));
  EXPECT_FALSE(host::WaitForActivity(0)) << "the wake pipe must be drained";
}

TEST(WaitSetTest, WakeFromAnotherThreadEndsTheWait) {
  std::thread waker([] { host::WakeWaiter(); });
  EXPECT_TRUE(host::WaitForActivity(kNeverMs));
  waker.join();
}

TEST(WaitSetTest, ReadableRegisteredDescriptorEndsTheWaitUntilRemoved) {
  Pipe input;
  host::AddWaitFd(input.fds[0]);
  host::AddWaitFd(input.fds[0]);  // registering twice is harmless
  std::thread writer([&] { ASSERT_EQ(write(input.fds[1], "x", 1), 1); });
  EXPECT_TRUE(host::WaitForActivity(kNeverMs));
  writer.join();
  host::RemoveWaitFd(input.fds[0]);
  // Still readable, but no longer in the set.
  EXPECT_FALSE(host::WaitForActivity(0));
}

TEST(WaitSetTest, ClosedDescriptorLeavesTheSet) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[1]);
  host::AddWaitFd(fds[0]);
  close(fds[0]);  // its owner forgot to remove it
  host::WaitForActivity(0);
  EXPECT_FALSE(host::WaitForActivity(0)) << "a stale descriptor must not end every wait";
}

// A reader that asks before every look: it looks when nothing is known yet, once per
// wait that found input, and again once the finding of quiet is too old.
TEST(WaitSetTest, ReadersLookOnlyWhereAWaitFoundInputOrWhenItsFindingIsOld) {
  using std::chrono::hours;
  using std::chrono::milliseconds;
  host::WaitForActivity(0);  // drain wakes left by earlier tests
  Pipe input;
  const int fd = input.fds[0];
  host::AddWaitFd(fd);
  EXPECT_TRUE(host::TakeWaitFdReadable(fd, hours(1))) << "not polled yet";
  EXPECT_TRUE(host::TakeWaitFdReadable(fd, hours(1))) << "still not polled";

  EXPECT_FALSE(host::WaitForActivity(0));
  EXPECT_FALSE(host::TakeWaitFdReadable(fd, hours(1))) << "the wait found it quiet";
  EXPECT_TRUE(host::TakeWaitFdReadable(fd, milliseconds(0))) << "an old finding is not trusted";

  ASSERT_EQ(write(input.fds[1], "x", 1), 1);
  EXPECT_FALSE(host::TakeWaitFdReadable(fd, hours(1))) << "no wait has seen the byte yet";
  EXPECT_TRUE(host::WaitForActivity(0));
  EXPECT_TRUE(host::TakeWaitFdReadable(fd, hours(1)));
  EXPECT_FALSE(host::TakeWaitFdReadable(fd, hours(1))) << "once per wait that found input";
  EXPECT_TRUE(host::WaitForActivity(0)) << "the byte is still there";
  EXPECT_TRUE(host::TakeWaitFdReadable(fd, hours(1)));

  host::RemoveWaitFd(fd);
  EXPECT_TRUE(host::TakeWaitFdReadable(fd, hours(1))) << "an unregistered descriptor";
  host::AddWaitFd(fd);
  EXPECT_TRUE(host::TakeWaitFdReadable(fd, hours(1))) << "added again: unknown again";
  host::RemoveWaitFd(fd);
}

}  // namespace
