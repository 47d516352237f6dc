// Bytes in a host's record file written in place under the host's flock: the guard
// keeps a write off another user's record, nothing is written past the end, and a
// host that holds the file is waited out within the bound, which is told once.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "store/BbsFile.h"
#include "support/platform/FakeClock.h"
#include "support/platform/ScratchDir.h"

namespace {

using store::BbsRangeGuard;
using store::BbsRangeResult;
using testing_support::ScratchDir;

const std::string kFile = std::string(16, 'a') + "NAME" + std::string(8, '\0') + "WXYZ";

class HostRange : public ::testing::Test {
 protected:
  void SetUp() override { ScratchDir::Write(path_, kFile); }
  std::string Bytes() const { return ScratchDir::Read(path_); }
  ScratchDir scratch_;
  std::string path_ = scratch_.Path("user.lst");
};

TEST_F(HostRange, WritesInPlaceOnlyWhereTheGuardHolds) {
  struct Case {
    const char* what;
    int64_t offset;
    std::string bytes;
    std::optional<BbsRangeGuard> guard;
    BbsRangeResult result;
  };
  const Case cases[] = {
      {"guard holds", 28, "1234", BbsRangeGuard{16, "NAME"}, BbsRangeResult::kDone},
      {"no guard", 28, "1234", std::nullopt, BbsRangeResult::kDone},
      {"another name", 28, "1234", BbsRangeGuard{16, "ANON"}, BbsRangeResult::kMismatch},
      {"guard past the end", 28, "1234", BbsRangeGuard{30, "NAME"}, BbsRangeResult::kMismatch},
      {"past the end: the file never grows", 30, "1234", std::nullopt, BbsRangeResult::kMismatch},
  };
  for (const Case& c : cases) {
    ScratchDir::Write(path_, kFile);
    EXPECT_EQ(store::WriteBbsRange(path_, c.offset, c.bytes, c.guard), c.result) << c.what;
    std::string want = kFile;
    if (c.result == BbsRangeResult::kDone) want.replace(c.offset, c.bytes.size(), c.bytes);
    EXPECT_EQ(Bytes(), want) << c.what;
  }
  std::string read;
  EXPECT_EQ(store::ReadBbsRange(path_, 16, 4, read), BbsRangeResult::kDone);
  EXPECT_EQ(read, "NAME");
  EXPECT_EQ(store::ReadBbsRange(path_, 30, 4, read), BbsRangeResult::kMismatch);
  EXPECT_EQ(store::ReadBbsRange(scratch_.Path("none"), 0, 4, read), BbsRangeResult::kFailed);
}

TEST_F(HostRange, AHostsHoldIsWaitedOutWithinTheBoundAndTold) {
  // Another open file description holds flock, as the host does between its reads.
  const int holder = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  testing_support::FakeClock clock;
  testing_support::ScopedFakeClock installed(clock);
  int told = 0;
  const store::WaitNotice notice = [&] { ++told; };

  EXPECT_EQ(store::WriteBbsRange(path_, 28, "1234", std::nullopt, &notice), BbsRangeResult::kLockTimedOut);
  EXPECT_EQ(told, 1);
  EXPECT_GE(clock.ElapsedMs(), store::kConflictWaitBoundMs);
  EXPECT_LT(clock.ElapsedMs(), store::kConflictWaitBoundMs + 1000);
  EXPECT_EQ(Bytes(), kFile);

  // A hold that ends during the wait: the write goes ahead.
  told = 0;
  const int64_t start = clock.ElapsedMs();
  clock.on_wait = [&] {
    if (clock.ElapsedMs() - start > 1000) ::flock(holder, LOCK_UN);
  };
  EXPECT_EQ(store::WriteBbsRange(path_, 28, "1234", std::nullopt, &notice), BbsRangeResult::kDone);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(Bytes().substr(28), "1234");
  ::close(holder);
}

}  // namespace
