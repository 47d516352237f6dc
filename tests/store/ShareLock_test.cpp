// The region-locked file unit: conflicts waited out in short steps for about a minute
// (against a fake clock), failures that return at once, and the plain
// behaviour without SHARE.
#include "store/ShareLock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "store/ConflictWait.h"
#include "platform/Halt.h"
#include "platform/dos/DosFile.h"
#include "support/platform/FakeClock.h"
#include "support/platform/ChildProcess.h"
#include "support/platform/ScratchDir.h"
#include "support/platform/RunToHalt.h"

namespace {

namespace dos = platform::dos;
using testing_support::ChildChannel;
using testing_support::ChildProcess;
using testing_support::FakeClock;
using testing_support::ScratchDir;
using testing_support::ScopedFakeClock;

// Tests opening, creating and locking through store::ShareFile and the region calls while a child
// process holds the same file. HoldElsewhere starts such a child, and ReleaseAfter hooks the fake
// clock so that the child lets go once a given time has passed. Each test therefore waits for the
// child's 'H' before it tries anything, and then reads the outcome from the return code, the
// elapsed fake time and the number of delays. The time checks are exact where a wait runs out, and
// allow one longest step where a hold ends during it.
constexpr uint8_t kReadWrite = dos::kAccessReadWrite;
// Kept apart from the access mode because ShareOpen takes the two separately, while DosOpen takes
// them joined in one byte.
constexpr uint8_t kDenyNone = dos::kShareDenyNone;

class ShareLockTest : public ::testing::Test {
 protected:
  // The body runs after every member is built, so path_ is ready although it is declared further
  // down. The 520 bytes make two ranges of 260, one to hold and one to leave free.
  ShareLockTest() : scoped_clock_(clock_) { ScratchDir::Write(path_, std::string(520, 'r')); }
  // The hook is global, so one left set by a test would switch SHARE off for those that follow.
  ~ShareLockTest() override { store::SetShareCheck(nullptr); }

  ScratchDir scratch_;
  std::string path_ = scratch_.Path("bank.dat");
  FakeClock clock_;
  ScopedFakeClock scoped_clock_;
};

// A child that holds the file as `mode` and, if length is not 0, a lock on
// [offset, offset+length); answers 'H', then on 'r' lets go of everything and
// answers 'R'.
ChildProcess HoldElsewhere(const std::string& path, uint8_t mode, uint32_t offset, uint32_t length) {
  // A length of 0 skips the lock, and then only the open itself stands in the way of others.
  // Closing the handle drops the lock too, and 'R' is sent after the close, so a parent that has
  // read it can count on the range being free. Exit codes 1 to 4 name the step that failed.
  return ChildProcess([=](ChildChannel& channel) {
    uint16_t handle = 0;
    if (dos::DosOpen(path, mode, handle) != dos::kErrNone) return 1;
    if (length != 0 && dos::DosLockRegion(handle, offset, length) != dos::kErrNone) return 2;
    channel.Send('H');
    if (channel.Receive() != 'r') return 3;
    if (dos::DosClose(handle) != dos::kErrNone) return 4;
    channel.Send('R');
    return 0;
  });
}

// Releases the child's hold once the fake clock has passed release_ms.
void ReleaseAfter(FakeClock& clock, ChildProcess& child, int64_t release_ms) {
  // The hook keeps references to the clock and the child, so the child must outlive every later
  // wait. The released flag lives in the lambda and lets 'r' be sent only once. Ask returns with
  // the child's answer, so the hold is over before the waiting code tries again.
  clock.on_wait = [&clock, &child, release_ms, released = false]() mutable {
    if (!released && clock.ElapsedMs() >= release_ms) {
      released = true;
      EXPECT_EQ(child.Ask('r'), 'R');
    }
  };
}

// A hold that ends is noticed within the longest step between attempts.
constexpr int64_t kNoticedWithinMs = store::kLongestConflictDelayMs;

TEST_F(ShareLockTest, ALockHeldFiveSecondsIsTakenSoonAfterItsRelease) {
  ChildProcess child = HoldElsewhere(path_, kReadWrite | kDenyNone, 260, 260);
  ASSERT_EQ(child.Receive(), 'H');
  store::ShareFile file;
  ASSERT_TRUE(store::ShareOpen(file, path_, 260, kReadWrite, kDenyNone));
  // Both sides open the file deny-none, so the open above meets no conflict and the clock is still
  // at 0 when the lock wait begins.
  ReleaseAfter(clock_, child, 5000);
  EXPECT_EQ(store::LockRegion(store::FileHandle(file), 260, 260), 0);
  EXPECT_GE(clock_.ElapsedMs(), 5000);
  EXPECT_LE(clock_.ElapsedMs(), 5000 + kNoticedWithinMs);
  // One wait a second would make about five delays in these 5000 ms.
  EXPECT_GT(clock_.Delays(), 5) << "short waits, not one a second";
  store::UnlockRegion(store::FileHandle(file), 260, 260);
  EXPECT_EQ(file.Close(), dos::kErrNone);
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(ShareLockTest, AHoldOfAMomentCostsLessThanAMillisecond) {
  ChildProcess child = HoldElsewhere(path_, kReadWrite | kDenyNone, 260, 260);
  ASSERT_EQ(child.Receive(), 'H');
  store::ShareFile file;
  ASSERT_TRUE(store::ShareOpen(file, path_, 260, kReadWrite, kDenyNone));
  // With a release time of 0 the very first wait already frees the lock. The second attempt
  // succeeds after one delay, too short to count as a millisecond.
  ReleaseAfter(clock_, child, 0);  // gone by the first look again
  EXPECT_EQ(store::LockRegion(store::FileHandle(file), 260, 260), 0);
  EXPECT_EQ(clock_.Delays(), 1);
  EXPECT_EQ(clock_.ElapsedMs(), 0);
  store::UnlockRegion(store::FileHandle(file), 260, 260);
  EXPECT_EQ(file.Close(), dos::kErrNone);
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(ShareLockTest, ALockHeldLongerGivesTheLockViolationAfterAMinute) {
  ChildProcess child = HoldElsewhere(path_, kReadWrite | kDenyNone, 0, 260);
  ASSERT_EQ(child.Receive(), 'H');
  store::ShareFile file;
  ASSERT_TRUE(store::ShareOpen(file, path_, 260, kReadWrite, kDenyNone));
  // Bytes 100 to 109 lie inside the child's range of 0 to 259, so a partial overlap is enough for
  // a conflict.
  EXPECT_EQ(store::LockRegion(store::FileHandle(file), 100, 10), dos::kErrLockViolation);
  EXPECT_EQ(clock_.ElapsedMs(), 60000);
  // The range starts at the first byte after the held one, which shows that the end of a range is
  // exclusive.
  EXPECT_EQ(store::LockRegion(store::FileHandle(file), 260, 260), 0) << "the next record is free";
  EXPECT_EQ(child.Ask('r'), 'R');
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(ShareLockTest, SharingConflictsOnOpenAreWaitedOut) {
  // Compatibility mode keeps deny-none opens out.
  ChildProcess child = HoldElsewhere(path_, kReadWrite | dos::kShareCompatibility, 0, 0);
  ASSERT_EQ(child.Receive(), 'H');
  store::ShareFile file;
  EXPECT_FALSE(store::ShareOpen(file, path_, 260, kReadWrite, kDenyNone));
  // The open fails only after the full bound, and last_error then keeps the code of the conflict.
  EXPECT_EQ(clock_.ElapsedMs(), 60000);
  EXPECT_EQ(file.last_error, dos::kErrAccessDenied);

  // The clock already stands at 60000, so the hold ends 3000 ms into the second open's wait, well
  // within its own minute.
  ReleaseAfter(clock_, child, 63000);
  EXPECT_TRUE(store::ShareOpen(file, path_, 260, kReadWrite, kDenyNone));
  EXPECT_LE(clock_.ElapsedMs(), 63000 + kNoticedWithinMs) << "opened soon after the release";
  EXPECT_EQ(file.Close(), dos::kErrNone);
  EXPECT_EQ(child.Wait(), 0);
}

// A reader's lock (the bank search's) lets other readers in and keeps writers out.
TEST_F(ShareLockTest, ReadersShareARangeAndAWriterWaitsForThem) {
  // The path is copied into the lambda, so the child doesn't depend on the fixture object. This
  // child unlocks before it answers 'R' and closes afterwards, so the writer's success comes from
  // the unlock.
  ChildProcess child = ChildProcess([path = path_](ChildChannel& channel) {
    uint16_t handle = 0;
    if (dos::DosOpen(path, kReadWrite | kDenyNone, handle) != dos::kErrNone) return 1;
    if (dos::DosLockRegionShared(handle, 0, 520) != dos::kErrNone) return 2;
    channel.Send('H');
    if (channel.Receive() != 'r') return 3;
    if (dos::DosUnlockRegion(handle, 0, 520) != dos::kErrNone) return 4;
    channel.Send('R');
    return dos::DosClose(handle) == dos::kErrNone ? 0 : 5;
  });
  ASSERT_EQ(child.Receive(), 'H');
  store::ShareFile file;
  ASSERT_TRUE(store::ShareOpen(file, path_, 260, kReadWrite, kDenyNone));
  const uint16_t handle = store::FileHandle(file);

  EXPECT_EQ(store::LockRegionShared(handle, 260, 260), 0);
  EXPECT_EQ(clock_.Delays(), 0) << "a second reader is let in at once";
  char bytes[260] = {};
  uint16_t count = 0;
  uint32_t position = 0;
  ASSERT_EQ(dos::DosSeek(handle, 0, dos::SeekOrigin::kBegin, position), dos::kErrNone);
  EXPECT_EQ(dos::DosRead(handle, bytes, 260, count), dos::kErrNone);
  EXPECT_EQ(count, 260);
  // This handle gives up its own lock first, so the write below can only be refused because of the
  // child's shared lock.
  store::UnlockRegion(handle, 260, 260);
  ASSERT_EQ(dos::DosSeek(handle, 0, dos::SeekOrigin::kBegin, position), dos::kErrNone);
  // DosWrite is the plain call and reports the violation itself; the waiting is done in
  // LockRegion.
  EXPECT_EQ(dos::DosWrite(handle, bytes, 260, count), dos::kErrLockViolation) << "no write under a reader";

  ReleaseAfter(clock_, child, 2000);
  EXPECT_EQ(store::LockRegion(handle, 260, 260), 0);
  EXPECT_GE(clock_.ElapsedMs(), 2000) << "the writer waited for the reader";
  EXPECT_LE(clock_.ElapsedMs(), 2000 + kNoticedWithinMs);
  store::UnlockRegion(handle, 260, 260);
  EXPECT_EQ(child.Wait(), 0);
}

// A termination request ends a lock wait at once instead of after the minute.
TEST_F(ShareLockTest, TerminationEndsALockWait) {
  ChildProcess holder = HoldElsewhere(path_, kReadWrite | kDenyNone, 0, 260);
  ASSERT_EQ(holder.Receive(), 'H');
  // The waiter is a process of its own because the signal and the halt act on a whole process. It
  // therefore needs its own fake clock and reports through its exit code.
  ChildProcess waiter([path = path_](ChildChannel&) {
    FakeClock clock;
    ScopedFakeClock scoped(clock);
    platform::InstallTerminationSignals();
    clock.on_wait = [&clock] {
      // From 500 ms on, each wait sends SIGTERM to the process itself, so the signal arrives in
      // the middle of the lock wait.
      if (clock.ElapsedMs() >= 500) kill(getpid(), SIGTERM);
    };
    store::ShareFile file;
    if (!store::ShareOpen(file, path, 260, kReadWrite, kDenyNone)) return 1;
    const std::optional<int> halted = testing_support::RunToHalt([&] { store::LockRegion(store::FileHandle(file), 0, 260); });
    // Codes tell the outcomes apart: 40 plus the halt's code for a halt in time, 3 for a late one,
    // 2 if LockRegion returned without a halt, and 1 if the open failed.
    if (halted) return clock.ElapsedMs() <= 500 + static_cast<int64_t>(kNoticedWithinMs) ? 40 + *halted : 3;
    return 2;
  });
  EXPECT_EQ(waiter.Wait(), 40) << "halted with exit code 0 right after the signal";
  // The holder keeps its lock until here, so the waiter can't have ended by getting the range.
  EXPECT_EQ(holder.Ask('r'), 'R');
  EXPECT_EQ(holder.Wait(), 0);
}

TEST_F(ShareLockTest, FailuresOtherThanConflictsReturnAtOnce) {
  store::ShareFile file;
  EXPECT_FALSE(store::ShareOpen(file, scratch_.Path("missing.dat"), 260, kReadWrite, kDenyNone));
  EXPECT_EQ(file.last_error, dos::kErrFileNotFound);
  // A missing directory gives a different error from a missing file. Neither would go away by
  // waiting, so no delay may be counted.
  EXPECT_FALSE(store::ShareCreate(file, scratch_.Path("nodir/new.dat"), 260, kReadWrite, kDenyNone));
  EXPECT_EQ(file.last_error, dos::kErrPathNotFound);
  EXPECT_EQ(clock_.Delays(), 0);
}

TEST_F(ShareLockTest, CreateEmptiesAnExistingFileAndHoldsItInTheMode) {
  store::ShareFile file;
  ASSERT_TRUE(store::ShareCreate(file, path_, 260, kReadWrite, kDenyNone));
  EXPECT_EQ(ScratchDir::Read(path_), "");
  store::ShareFile second;
  // The first file is still open here, so this open succeeds only if creation left it in a mode
  // that lets others in.
  EXPECT_TRUE(store::ShareOpen(second, path_, 260, kReadWrite, kDenyNone)) << "the re-open holds it deny-none";
  EXPECT_EQ(clock_.Delays(), 0);
}

TEST_F(ShareLockTest, CreateNewLeavesAnExistingFileAlone) {
  store::ShareFile file;
  EXPECT_FALSE(store::ShareCreateNew(file, path_, 260, kReadWrite, kDenyNone));
  EXPECT_EQ(file.last_error, dos::kErrFileExists);
  EXPECT_EQ(ScratchDir::Read(path_), std::string(520, 'r'));
  // The same ShareFile is used again, so a refused creation must leave it fit for another try.
  ASSERT_TRUE(store::ShareCreateNew(file, scratch_.Path("fresh.dat"), 260, kReadWrite, kDenyNone));
  EXPECT_TRUE(file.open);
}

TEST_F(ShareLockTest, WithoutShareOpensPlainlyAndLockingDoesNothing) {
  ChildProcess child = HoldElsewhere(path_, kReadWrite | kDenyNone, 0, 260);
  ASSERT_EQ(child.Receive(), 'H');
  // The child is gone before the hook is set, so the plain open below has no other holder to run
  // into.
  EXPECT_EQ(child.Ask('r'), 'R');
  ASSERT_EQ(child.Wait(), 0);

  store::SetShareCheck([] { return false; });
  EXPECT_FALSE(store::ShareInstalled());
  store::ShareFile file;
  ASSERT_TRUE(store::ShareOpen(file, path_, 260, dos::kAccessRead, kDenyNone));
  uint16_t written = 0;
  EXPECT_EQ(dos::DosWrite(store::FileHandle(file), "w", 1, written), dos::kErrNone)
      << "read-only was asked for, read/write is what the plain open gives";

  uint16_t other = 0;
  ASSERT_EQ(dos::DosOpen(path_, kReadWrite | kDenyNone, other), dos::kErrAccessDenied)
      << "the plain open is compatibility mode";
  // Returns success without taking a lock, so callers can't tell from the result that the range is
  // unprotected.
  EXPECT_EQ(store::LockRegion(store::FileHandle(file), 0, 260), 0);
  // DOS refuses to unlock a range that isn't locked, and that refusal is the proof that LockRegion
  // took nothing.
  EXPECT_EQ(dos::DosUnlockRegion(store::FileHandle(file), 0, 260), dos::kErrLockViolation) << "nothing was locked";
  store::UnlockRegion(store::FileHandle(file), 0, 260);
  EXPECT_EQ(clock_.Delays(), 0);
}

TEST_F(ShareLockTest, WithShareTheCheckComesFromTheFileSystem) {
  ScratchDir here(true);
  // No hook is set in this test, so the answer comes from the real check.
  EXPECT_TRUE(store::ShareInstalled());
}

}  // namespace
