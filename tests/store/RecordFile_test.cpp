// The bank's records through one handle: what a read gives at a cut tail and past the
// end, a put-back that leaves a failed append no trace, the writer's lock against
// readers and other writers (readers share), and the one SHARE rule with its hook.
#include "store/RecordFile.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos/DosFile.h"
#include "store/ShareLock.h"
#include "support/formats/BankRecords.h"
#include "support/platform/FakeClock.h"
#include "support/platform/ScratchDir.h"

namespace {

namespace dos = platform::dos;
using store::RecordFile;
using store::RecordLock;
using testing_support::FakeClock;
using testing_support::RawRecord;
using testing_support::RecordString;
using testing_support::ScopedFakeClock;
using testing_support::ScratchDir;

// Drives RecordFile on a bank of one or two records and compares its answers with the bytes on
// disk and with raw DOS calls. Two RecordFile objects open on the same path play two users, so
// lock conflicts arise within one process. Waits run on the fake clock, which lets a test state
// the exact time a refused lock took. Members are built in the order they are declared: path_
// needs scratch_, and scoped_clock_ needs clock_. The destructor clears the SHARE hook, which is
// global and would otherwise reach the next test.
class RecordFileTest : public ::testing::Test {
 protected:
  RecordFileTest() : scoped_clock_(clock_) {}
  ~RecordFileTest() override { store::SetShareCheck(nullptr); }
  void WriteBank(const std::string& bytes) { ScratchDir::Write(path_, bytes); }

  ScratchDir scratch_;
  std::string path_ = scratch_.Path("minvault.dat");
  FakeClock clock_;
  ScopedFakeClock scoped_clock_;
};

TEST_F(RecordFileTest, ReadsGiveWholeRecordsACutTailPaddedAndNothingPastTheEnd) {
  // The file is 260 + 100 = 360 bytes long: record 0 is whole, record 1 is cut, and record 2 would
  // start at 520.
  const std::string cut = RecordString("JANE DOE", 2, 20).substr(0, 100);
  WriteBank(RecordString("JOHN SMITH", 1, 10) + cut);
  RecordFile bank;
  ASSERT_TRUE(bank.Open(path_, dos::kAccessReadWrite));

  formats::RawBankRecord raw{};
  uint16_t bytes_read = 0;
  ASSERT_TRUE(bank.Read(0, raw, bytes_read));
  EXPECT_EQ(bytes_read, formats::kBankRecordSize);
  EXPECT_EQ(formats::DecodeBankRecord(raw).Name, "JOHN SMITH");

  ASSERT_TRUE(bank.Read(1, raw, bytes_read));
  EXPECT_EQ(bytes_read, 100);
  EXPECT_EQ(std::string(raw.begin(), raw.begin() + 100), cut);
  EXPECT_EQ(raw[100], 0);
  EXPECT_EQ(raw[259], 0) << "the rest of a cut record reads as zeros";
  EXPECT_FALSE(bank.ReadWhole(1, raw)) << "a cut record is no whole record";

  // Reading past the end still succeeds, so callers must look at bytes_read to find the end; only
  // ReadWhole turns a missing or short record into false.
  ASSERT_TRUE(bank.Read(2, raw, bytes_read));
  EXPECT_EQ(bytes_read, 0);
  EXPECT_FALSE(bank.ReadWhole(2, raw));
}

TEST_F(RecordFileTest, AWriteIsReadBackAndAPutBackCutsAShortRecordAway) {
  const std::string first = RecordString("JOHN SMITH", 1, 10);
  const std::string cut = RecordString("JANE DOE", 2, 20).substr(0, 40);
  WriteBank(first + cut);
  RecordFile bank;
  ASSERT_TRUE(bank.Open(path_, dos::kAccessReadWrite));
  // The count is taken before the write because only its growth shows that this write was
  // committed.
  const uint64_t commits = dos::DosCommitCount();
  // Record 1 starts at 260, so writing it whole covers the 40-byte tail and grows the file from
  // 300 to 520 bytes.
  ASSERT_TRUE(bank.Write(1, RawRecord("JANE DOE", 2, 99), true));
  EXPECT_GT(dos::DosCommitCount(), commits) << "a flushed write is committed";
  formats::RawBankRecord raw{};
  ASSERT_TRUE(bank.ReadWhole(1, raw));
  EXPECT_EQ(formats::DecodeBankRecord(raw).TimeStored, 99);

  // The record as it was before the write: 40 bytes, then the end of the file.
  formats::RawBankRecord before{};
  std::copy(cut.begin(), cut.end(), before.begin());
  // The length given is what the record had before: 40 cuts the file back to 300 bytes, and 0
  // below cuts it to 260, removing the record altogether.
  bank.PutBack(1, before, 40);
  EXPECT_EQ(ScratchDir::Read(path_), first + cut);
  bank.PutBack(1, before, 0);
  EXPECT_EQ(ScratchDir::Read(path_), first) << "an append put back leaves whole records";
}

TEST_F(RecordFileTest, TheWritersLockKeepsOthersOutForTheBoundAndReadersShare) {
  WriteBank(RecordString("JOHN SMITH", 1, 10) + RecordString("JANE DOE", 2, 20));
  RecordFile door;
  RecordFile other;
  ASSERT_TRUE(door.Open(path_, dos::kAccessReadWrite));
  ASSERT_TRUE(other.Open(path_, dos::kAccessReadWrite));

  ASSERT_EQ(door.Lock(1, RecordLock::kReader), 0);
  EXPECT_EQ(other.Lock(1, RecordLock::kReader), 0) << "readers share a record";
  EXPECT_EQ(clock_.ElapsedMs(), 0);
  other.Unlock(1);
  door.Unlock(1);

  ASSERT_EQ(door.Lock(1, RecordLock::kWriter), 0);
  int notices = 0;
  const store::WaitNotice notice = [&notices] { ++notices; };
  // The clock still stands at 0 here, as the shared locks cost no wait, so the time checked next
  // is this one refused lock's alone.
  EXPECT_NE(other.Lock(1, RecordLock::kReader, &notice), 0);
  EXPECT_EQ(clock_.ElapsedMs(), store::kConflictWaitBoundMs);
  EXPECT_EQ(notices, 1) << "a long wait is told once";
  EXPECT_EQ(other.Lock(0, RecordLock::kWriter), 0) << "only the held record waits";
  other.Unlock(0);
  door.Unlock(1);
  EXPECT_EQ(other.Lock(1, RecordLock::kWriter), 0);
  other.Unlock(1);
}

TEST_F(RecordFileTest, WithoutShareNothingIsLockedOrWaitedFor) {
  WriteBank(RecordString("JOHN SMITH", 1, 10) + RecordString("JANE DOE", 2, 20));
  RecordFile door;
  RecordFile other;
  ASSERT_TRUE(door.Open(path_, dos::kAccessReadWrite));
  ASSERT_TRUE(other.Open(path_, dos::kAccessReadWrite));
  // Set after both opens, so the files are opened with SHARE present and only the locking and the
  // scan run without it.
  store::SetShareCheck([] { return false; });

  ASSERT_EQ(door.Lock(1, RecordLock::kWriter), 0);
  // Asks DOS directly for record 1's range, bytes 260 to 519. RecordFile's own Lock would return 0
  // here whether or not door held the range.
  EXPECT_EQ(dos::DosLockRegion(other.Handle(), 260, 260), dos::kErrNone) << "the writer's lock was never taken";
  ASSERT_EQ(dos::DosUnlockRegion(other.Handle(), 260, 260), dos::kErrNone);

  // A record another handle holds is neither waited for by the scan nor locked.
  ASSERT_EQ(dos::DosLockRegionShared(other.Handle(), 0, 520), dos::kErrNone);
  int records = 0;
  // The comma operator counts the record, then returns true so that the scan goes on.
  EXPECT_EQ(door.Scan(0, [&](const store::ScannedRecord&) { return ++records, true; }), store::ScanResult::kDone);
  EXPECT_EQ(records, 2);
  EXPECT_EQ(clock_.ElapsedMs(), 0);
  door.Unlock(1);
}

}  // namespace
