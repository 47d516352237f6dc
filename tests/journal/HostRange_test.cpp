// Bytes in a host's record file written in place under the host's flock: the guard
// keeps a write off another user's record, nothing is written past the end, and a
// host that holds the file is waited out within the bound, which is told once.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "journal/HostFile.h"
#include "journal/Note.h"
#include "support/platform/FakeClock.h"
#include "support/platform/ScratchDir.h"

namespace {

using journal::HostRangeGuard;
using journal::HostRangeResult;
using testing_support::ScratchDir;

// Writes and reads ranges of a small host file and checks both the result returned and the bytes
// left behind. The file is 32 bytes: filler, NAME at 16, eight NULs from 20 and WXYZ at 28. The
// lock test holds flock through a second descriptor and runs on a fake clock, so the wait bound
// can be measured by that clock. The last test touches no file: it passes a note through its text
// form and back.
const std::string kFile = std::string(16, 'a') + "NAME" + std::string(8, '\0') + "WXYZ";

class HostRange : public ::testing::Test {
 protected:
  void SetUp() override { ScratchDir::Write(path_, kFile); }
  std::string Bytes() const { return ScratchDir::Read(path_); }
  ScratchDir scratch_;
  // Must stay below scratch_: members are initialized in declaration order, and this one calls
  // scratch_.Path.
  std::string path_ = scratch_.Path("user.lst");
};

TEST_F(HostRange, WritesInPlaceOnlyWhereTheGuardHolds) {
  struct Case {
    const char* what;
    int64_t offset;
    std::string bytes;
    std::optional<HostRangeGuard> guard;
    HostRangeResult result;
  };
  // Four bytes at 28 end exactly at 32 and fit; at 30 they would end at 34, so the write is
  // refused whole, not cut short. A guard at 30 reaches past the end in the same way and counts as
  // a mismatch.
  const Case cases[] = {
      {"guard holds", 28, "1234", HostRangeGuard{16, "NAME"}, HostRangeResult::kDone},
      {"no guard", 28, "1234", std::nullopt, HostRangeResult::kDone},
      {"another name", 28, "1234", HostRangeGuard{16, "ANON"}, HostRangeResult::kMismatch},
      {"guard past the end", 28, "1234", HostRangeGuard{30, "NAME"}, HostRangeResult::kMismatch},
      {"past the end: the file never grows", 30, "1234", std::nullopt, HostRangeResult::kMismatch},
  };
  for (const Case& c : cases) {
    // A case that succeeds changes the file, so each one starts from fresh bytes.
    ScratchDir::Write(path_, kFile);
    EXPECT_EQ(journal::WriteHostRange(path_, c.offset, c.bytes, c.guard), c.result) << c.what;
    std::string want = kFile;
    if (c.result == HostRangeResult::kDone) want.replace(c.offset, c.bytes.size(), c.bytes);
    // Comparing the whole file also catches growth and bytes written outside the range.
    EXPECT_EQ(Bytes(), want) << c.what;
  }
  std::string read;
  EXPECT_EQ(journal::ReadHostRange(path_, 16, 4, read), HostRangeResult::kDone);
  EXPECT_EQ(read, "NAME");
  EXPECT_EQ(journal::ReadHostRange(path_, 30, 4, read), HostRangeResult::kMismatch);
  EXPECT_EQ(journal::ReadHostRange(scratch_.Path("none"), 0, 4, read), HostRangeResult::kFailed);
}

TEST_F(HostRange, AHostsHoldIsWaitedOutWithinTheBoundAndTold) {
  // Another open file description holds flock, as the host does between its reads.
  const int holder = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  testing_support::FakeClock clock;
  testing_support::ScopedFakeClock installed(clock);
  int told = 0;
  const formats::WaitNotice notice = [&] { ++told; };

  EXPECT_EQ(journal::WriteHostRange(path_, 28, "1234", std::nullopt, &notice), HostRangeResult::kLockTimedOut);
  EXPECT_EQ(told, 1);
  EXPECT_GE(clock.ElapsedMs(), formats::kConflictWaitBoundMs);
  // The wait may overshoot the bound, but by less than a second.
  EXPECT_LT(clock.ElapsedMs(), formats::kConflictWaitBoundMs + 1000);
  EXPECT_EQ(Bytes(), kFile);

  // A hold that ends during the wait: the write goes ahead.
  told = 0;
  // The clock still holds the time of the first wait, so the second is measured from here.
  const int64_t start = clock.ElapsedMs();
  clock.on_wait = [&] {
    // Lets go once more than 1000 ms of the second wait have passed; the bound has to be longer
    // than that for the write to succeed. Unlocking again on a later call does no harm.
    if (clock.ElapsedMs() - start > 1000) ::flock(holder, LOCK_UN);
  };
  EXPECT_EQ(journal::WriteHostRange(path_, 28, "1234", std::nullopt, &notice), HostRangeResult::kDone);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(Bytes().substr(28), "1234");
  ::close(holder);
}

TEST(NoteField, AFieldInPlaceKeepsItsOffsetOnTheNote) {
  journal::Note note;
  note.node = "1";
  note.bank_host_path = "/b/minvault.dat";
  note.name = "JANE";
  note.event = "withdraw";
  note.balance_before = 30;
  note.balance_after = 20;
  note.node_time_before = 60;
  note.node_time_after = 70;
  // The explicit length 4 is needed because the bytes begin with NULs, which would otherwise make
  // the string empty.
  note.files.push_back({"/w/data/user.lst", std::string("\0\0\xb4\x42", 4), std::string("\0\0\x70\xc1", 4), "", true,
                        2920});
  note.files.push_back({"/n/DOOR.SYS", std::nullopt, "x", "0123456789ab", false, -1});
  const std::optional<journal::Note> back = journal::ParseNote(journal::FormatNote(note));
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->files.size(), 2u);
  EXPECT_EQ(back->files[0].host_path, "/w/data/user.lst");
  EXPECT_EQ(back->files[0].offset, 2920);
  EXPECT_EQ(back->files[0].before, note.files[0].before);
  EXPECT_EQ(back->files[0].after, note.files[0].after);
  EXPECT_TRUE(back->files[0].in_place) << "a field is always written in place";
  EXPECT_EQ(back->files[1].offset, -1);
  EXPECT_FALSE(back->files[1].before.has_value());
}

}  // namespace
