// The region-locked file unit: conflicts waited out once a second for up to 60
// attempts (against a fake clock), failures that return at once, and the plain
// behaviour without SHARE.
#include "door/ShareLock.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos/DosFile.h"
#include "support/FakeClock.h"
#include "support/FilesScratch.h"

namespace {

namespace dos = platform::dos;
using testing_support::ChildChannel;
using testing_support::ChildProcess;
using testing_support::FakeClock;
using testing_support::FilesScratch;
using testing_support::ScopedFakeClock;

constexpr uint8_t kReadWrite = dos::kAccessReadWrite;
constexpr uint8_t kDenyNone = dos::kShareDenyNone;

// Member order matters: path_ is built from scratch_, and scoped_clock_ needs clock_ to exist
// before it and to outlive it. The file's 520 bytes make two records of 260, the size the tests
// open it with.
class ShareLockTest : public ::testing::Test {
 protected:
  ShareLockTest() : scoped_clock_(clock_) { FilesScratch::Write(path_, std::string(520, 'r')); }
  // The check set by a test outlives the fixture, so it is taken back here or the next test would
  // run without SHARE.
  ~ShareLockTest() override { SetShareCheck(nullptr); }

  FilesScratch scratch_;
  std::string path_ = scratch_.Path("bank.dat");
  FakeClock clock_;
  ScopedFakeClock scoped_clock_;
};

// A child that holds the file as `mode` and, if length is not 0, a lock on
// [offset, offset+length); answers 'H', then on 'r' lets go of everything and
// answers 'R'.
ChildProcess HoldElsewhere(const std::string& path, uint8_t mode, uint32_t offset, uint32_t length) {
  // The arguments are captured by value, so the child does not depend on the caller's variables.
  // 'H' is sent once the hold is in place, so a parent that has received it can count on the
  // conflict. Each failing step has its own exit code from 1 to 4, which Wait() hands to the test.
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

// Releases the child's hold after the given number of waits.
void ReleaseAfterWaits(FakeClock& clock, ChildProcess& child, int waits) {
  // Delays() counts from the start of the test, not from this call, so a second use must add the
  // waits already spent. The equality makes the request go out at one wait alone. The hook keeps
  // references, so no wait may follow once the child is gone.
  clock.on_wait = [&clock, &child, waits] {
    if (clock.Delays() == waits) {
      EXPECT_EQ(child.Ask('r'), 'R');
    }
  };
}

TEST_F(ShareLockTest, ALockHeldFiveSecondsIsTakenOnTheSixthAttempt) {
  // Offset 260 with length 260 is the second record, bytes 260 to 519.
  ChildProcess child = HoldElsewhere(path_, kReadWrite | kDenyNone, 260, 260);
  ASSERT_EQ(child.Receive(), 'H');
  ShareFile file;
  ASSERT_TRUE(ShareOpen(file, path_, 260, kReadWrite, kDenyNone));
  ReleaseAfterWaits(clock_, child, 5);
  // Attempts one to five fail and are each followed by a wait of 1000 ms. The child lets go during
  // the fifth wait, so the sixth attempt succeeds after 5000 ms.
  EXPECT_EQ(LockRegion(FileHandle(file), 260, 260), 0);
  EXPECT_EQ(clock_.Delays(), 5);
  EXPECT_EQ(clock_.ElapsedMs(), 5000);
  UnlockRegion(FileHandle(file), 260, 260);
  EXPECT_EQ(file.Close(), dos::kErrNone);
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(ShareLockTest, ALockHeldLongerGivesTheLockViolationAfterSixtyWaits) {
  ChildProcess child = HoldElsewhere(path_, kReadWrite | kDenyNone, 0, 260);
  ASSERT_EQ(child.Receive(), 'H');
  ShareFile file;
  ASSERT_TRUE(ShareOpen(file, path_, 260, kReadWrite, kDenyNone));
  // Bytes 100 to 109 lie inside the locked 0 to 259; an overlap is enough for a conflict, the
  // ranges need not be equal. The error code comes back after 60 waits of one second.
  EXPECT_EQ(LockRegion(FileHandle(file), 100, 10), dos::kErrLockViolation);
  EXPECT_EQ(clock_.Delays(), 60);
  EXPECT_EQ(clock_.ElapsedMs(), 60000);
  EXPECT_EQ(LockRegion(FileHandle(file), 260, 260), 0) << "the next record is free";
  EXPECT_EQ(child.Ask('r'), 'R');
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(ShareLockTest, SharingConflictsOnOpenAreWaitedOut) {
  // The bank editor's way: compatibility mode keeps deny-none opens out.
  ChildProcess child = HoldElsewhere(path_, kReadWrite | dos::kShareCompatibility, 0, 0);
  ASSERT_EQ(child.Receive(), 'H');
  ShareFile file;
  EXPECT_FALSE(ShareOpen(file, path_, 260, kReadWrite, kDenyNone));
  EXPECT_EQ(clock_.Delays(), 60);
  // This conflict shows up as access denied, so that code has to be among those waited out.
  EXPECT_EQ(file.last_error, dos::kErrAccessDenied);

  // The failed open has used 60 waits, so 63 stands for the third wait of the next one.
  ReleaseAfterWaits(clock_, child, 63);
  EXPECT_TRUE(ShareOpen(file, path_, 260, kReadWrite, kDenyNone));
  EXPECT_EQ(clock_.Delays(), 63) << "opened on the attempt after the release";
  EXPECT_EQ(file.Close(), dos::kErrNone);
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(ShareLockTest, FailuresOtherThanConflictsReturnAtOnce) {
  ShareFile file;
  EXPECT_FALSE(ShareOpen(file, scratch_.Path("missing.dat"), 260, kReadWrite, kDenyNone));
  EXPECT_EQ(file.last_error, dos::kErrFileNotFound);
  // The directory is what is missing here, which gives a different code from a missing file.
  // Waiting cannot cure either, hence the zero delays below.
  EXPECT_FALSE(ShareCreate(file, scratch_.Path("nodir/new.dat"), 260, kReadWrite, kDenyNone));
  EXPECT_EQ(file.last_error, dos::kErrPathNotFound);
  EXPECT_EQ(clock_.Delays(), 0);
}

TEST_F(ShareLockTest, CreateEmptiesAnExistingFileAndHoldsItInTheMode) {
  ShareFile file;
  ASSERT_TRUE(ShareCreate(file, path_, 260, kReadWrite, kDenyNone));
  EXPECT_EQ(FilesScratch::Read(path_), "");
  ShareFile second;
  // A first handle left in compatibility mode would refuse this deny-none open, as the conflict
  // test above shows.
  EXPECT_TRUE(ShareOpen(second, path_, 260, kReadWrite, kDenyNone)) << "the re-open holds it deny-none";
  EXPECT_EQ(clock_.Delays(), 0);
}

TEST_F(ShareLockTest, CreateNewLeavesAnExistingFileAlone) {
  ShareFile file;
  EXPECT_FALSE(ShareCreateNew(file, path_, 260, kReadWrite, kDenyNone));
  EXPECT_EQ(file.last_error, dos::kErrFileExists);
  // The old 520 bytes are still there, so the refusal came before anything was emptied.
  EXPECT_EQ(FilesScratch::Read(path_), std::string(520, 'r'));
  // The same ShareFile can be used again after a failed create.
  ASSERT_TRUE(ShareCreateNew(file, scratch_.Path("fresh.dat"), 260, kReadWrite, kDenyNone));
  EXPECT_TRUE(file.open);
}

TEST_F(ShareLockTest, WithoutShareOpensPlainlyAndLockingDoesNothing) {
  // The child has locked, released and ended before SHARE is switched off, so the refusals further
  // down stem from this process's own handle.
  ChildProcess child = HoldElsewhere(path_, kReadWrite | kDenyNone, 0, 260);
  ASSERT_EQ(child.Receive(), 'H');
  EXPECT_EQ(child.Ask('r'), 'R');
  ASSERT_EQ(child.Wait(), 0);

  // From here on the unit is told that SHARE is absent; the fixture's destructor undoes it.
  SetShareCheck([] { return false; });
  EXPECT_FALSE(ShareInstalled());
  ShareFile file;
  ASSERT_TRUE(ShareOpen(file, path_, 260, dos::kAccessRead, kDenyNone));
  // A write of one byte is the probe: it would fail if the requested read-only access had been
  // honoured.
  uint16_t written = 0;
  EXPECT_EQ(dos::DosWrite(FileHandle(file), "w", 1, written), dos::kErrNone)
      << "read-only was asked for, read/write is what the plain open gives";

  uint16_t other = 0;
  ASSERT_EQ(dos::DosOpen(path_, kReadWrite | kDenyNone, other), dos::kErrAccessDenied)
      << "the plain open is compatibility mode";
  // LockRegion reports success without locking. The direct unlock below proves it: DOS refuses to
  // release a region that was not locked.
  EXPECT_EQ(LockRegion(FileHandle(file), 0, 260), 0);
  EXPECT_EQ(dos::DosUnlockRegion(FileHandle(file), 0, 260), dos::kErrLockViolation) << "nothing was locked";
  UnlockRegion(FileHandle(file), 0, 260);
  EXPECT_EQ(clock_.Delays(), 0);
}

TEST_F(ShareLockTest, WithShareTheCheckComesFromTheFileSystem) {
  // No check is set in this test, so ShareInstalled answers from its default one.
  FilesScratch here(true);
  EXPECT_TRUE(ShareInstalled());
}

}  // namespace
