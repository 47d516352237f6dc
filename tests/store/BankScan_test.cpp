// Reading the bank many records at a time: every record in order across batches, a
// cut tail, and, with writers changing records under their locks all the while, no
// record that a scanner sees half old and half new.
#include "store/BankScan.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/BankLayout.h"
#include "store/RegionLock.h"
#include "platform/dos/DosFile.h"
#include "support/formats/BankRecords.h"
#include "support/platform/ChildProcess.h"
#include "support/platform/FakeClock.h"
#include "support/platform/ScratchDir.h"

namespace {

namespace dos = platform::dos;
using testing_support::ChildChannel;
using testing_support::ChildProcess;
using testing_support::ScratchDir;

// Runs store::ScanRecords over a minvault.dat in a ScratchDir and checks each visited record
// against a number stored inside it. The first two tests fill the file with Bank, whose record i
// carries i in TimeStored, so a skipped or repeated record shows at once. The last test fills it
// through Generation, and Whole rebuilds a record from its own number, so a scanner can judge it
// without hearing from the writers. Child processes hold locks, write and scan; single letters
// over the ChildChannel order the steps, and exit codes tell the parent which step failed.
constexpr uint8_t kDenyNoneReadWrite = dos::kAccessReadWrite | dos::kShareDenyNone;

std::string Bank(int records) {
  std::string bytes;
  // The stored number is 16 bits wide, so it equals the index only up to 32767; record 32768 would
  // carry -32768.
  for (int i = 0; i < records; ++i) bytes += testing_support::RecordString("USER " + std::to_string(i), 0, int16_t(i));
  return bytes;
}

TEST(BankScan, VisitsEveryRecordInOrderAcrossBatchesWithTheCutTail) {
  ScratchDir scratch(true);
  const int records = store::kScanBatchRecords + 10;
  // The tail is a length byte of 3 and three letters, four bytes in all. The literal is split
  // because C is a hex digit and would otherwise be read as part of the \x03 escape.
  ScratchDir::Write("minvault.dat", Bank(records) + std::string("\x03" "CUT", 4));
  uint16_t handle = 0;
  ASSERT_EQ(dos::DosOpen("minvault.dat", kDenyNoneReadWrite, handle), dos::kErrNone);

  int64_t expected = 0;
  const auto result = store::ScanRecords(handle, 0, true, [&](const store::ScannedRecord& record) {
    EXPECT_EQ(record.index, expected++);
    const formats::BankRecord decoded = formats::DecodeBankRecord(record.raw);
    if (record.index < records) {
      EXPECT_EQ(record.bytes, 260u);
      EXPECT_EQ(decoded.TimeStored, record.index);
    } else {
      EXPECT_EQ(record.bytes, 4u);
      EXPECT_EQ(decoded.Name, "CUT");
      EXPECT_EQ(decoded.TimeStored, 0) << "the missing bytes read as zeros";
    }
    return true;
  });
  EXPECT_EQ(result, store::ScanResult::kDone);
  EXPECT_EQ(expected, records + 1);

  int visited = 0;
  // Starting at 5, the visitor sees 5, 6 and 7; its third call returns false, and a scan that went
  // on would raise visited past 3.
  store::ScanRecords(handle, 5, true, [&](const store::ScannedRecord& record) {
    EXPECT_EQ(record.index, 5 + visited);
    return ++visited < 3;
  });
  EXPECT_EQ(visited, 3) << "the visitor stops the scan";
  dos::DosClose(handle);
}

// Another process holds one record of the second batch under the writer's lock: the
// scan visits every record before it without a wait, waits at the held record alone
// until it is let go, and then goes on; every record is visited once, in order.
TEST(BankScan, AHeldRecordIsWaitedForOnlyWhenTheScanReachesIt) {
  ScratchDir scratch(true);
  constexpr int kRecords = store::kScanBatchRecords + 2000;
  constexpr int kHeld = store::kScanBatchRecords + 968;
  ScratchDir::Write("minvault.dat", Bank(kRecords));
  ChildProcess holder([](ChildChannel& channel) {
    uint16_t handle = 0;
    if (dos::DosOpen("minvault.dat", kDenyNoneReadWrite, handle) != dos::kErrNone) return 1;
    if (store::LockRange(handle, static_cast<uint32_t>(formats::RecordOffset(kHeld)), 260) != dos::kErrNone) return 2;
    channel.Send('H');
    channel.Receive();
    return dos::DosClose(handle) == dos::kErrNone ? 0 : 3;
  });
  // The letter is sent only after the lock is taken, so the scan can't reach the record before it
  // is held.
  ASSERT_EQ(holder.Receive(), 'H');
  testing_support::FakeClock clock;
  testing_support::ScopedFakeClock scoped(clock);
  int64_t visited = 0;
  int64_t visited_at_first_wait = -1;
  bool released = false;
  // Runs at each wait on the fake clock. The count at the first wait shows how far the scan came
  // freely; from 1000 ms on the holder is told to close, and waiting for its exit makes sure the
  // lock is gone before the scan tries again.
  clock.on_wait = [&] {
    if (visited_at_first_wait < 0) visited_at_first_wait = visited;
    if (!released && clock.ElapsedMs() >= 1000) {
      released = true;
      holder.Send('r');
      EXPECT_EQ(holder.Wait(), 0);
    }
  };
  uint16_t handle = 0;
  ASSERT_EQ(dos::DosOpen("minvault.dat", kDenyNoneReadWrite, handle), dos::kErrNone);
  const auto result = store::ScanRecords(handle, 0, true, [&](const store::ScannedRecord& record) {
    EXPECT_EQ(record.index, visited);
    EXPECT_EQ(formats::DecodeBankRecord(record.raw).TimeStored, int16_t(record.index));
    ++visited;
    return true;
  });
  clock.on_wait = nullptr;
  dos::DosClose(handle);
  EXPECT_EQ(result, store::ScanResult::kDone);
  EXPECT_EQ(visited, kRecords);
  // Indexes start at 0, so exactly kHeld records come before record kHeld.
  EXPECT_EQ(visited_at_first_wait, kHeld) << "every record before the held one came first";
  EXPECT_TRUE(released);
  EXPECT_GE(clock.ElapsedMs(), 1000);
  EXPECT_LT(clock.ElapsedMs(), 1200);
}

// Record r written with generation g: every byte tells g, so a mix of two writes shows.
formats::RawBankRecord Generation(int g) {
  // Letters repeat every 26 generations: 3 and 29 both give D, and only the 16-bit numbers tell
  // them apart.
  const auto letter = static_cast<char>('A' + g % 26);
  return testing_support::RawRecord(std::string(200, letter), int16_t(g), int16_t(g), uint8_t(letter));
}

bool Whole(const formats::RawBankRecord& raw) {
  const formats::BankRecord record = formats::DecodeBankRecord(raw);
  // A record with new numbers over old letters differs from the one rebuilt from its TimeStored,
  // and so does one with old numbers over new letters.
  return record.HostWord == record.TimeStored && raw == Generation(record.TimeStored);
}

constexpr int kRecords = 40;
constexpr int kWriters = 3;
constexpr int kScanners = 3;
constexpr int kWritesEach = 1500;

// Writes records in two halves with a yield between, under the writer's lock.
int RunWriter(int w) {
  uint16_t handle = 0;
  if (dos::DosOpen("minvault.dat", kDenyNoneReadWrite, handle) != dos::kErrNone) return 10;
  for (int n = 0; n < kWritesEach; ++n) {
    // 7 and 40 share no factor, so 40 steps take a writer through every record once: writer 1 goes
    // 1, 8, 15, 22, 29, 36, then 43 % 40 = 3.
    const int record = (n * 7 + w) % kRecords;
    const auto offset = static_cast<uint32_t>(formats::RecordOffset(record));
    // No two writes share a generation: n = 2 gives 6, 7 and 8 for the three writers. The highest,
    // 1499 * 3 + 2 = 4499, still fits int16_t.
    const formats::RawBankRecord raw = Generation(n * kWriters + w);
    if (store::LockRange(handle, offset, 260) != dos::kErrNone) return 11;
    uint16_t written = 0;
    if (!formats::SeekTo(handle, offset) || dos::DosWrite(handle, raw.data(), 130, written) != dos::kErrNone) return 12;
    // Gives the scanners a chance to run while the record is half new. The second write goes on
    // from the file position the first one left, so nothing may seek in between.
    sched_yield();
    if (dos::DosWrite(handle, raw.data() + 130, 130, written) != dos::kErrNone) return 13;
    store::UnlockRange(handle, offset, 260);
  }
  return dos::DosClose(handle) == dos::kErrNone ? 0 : 14;
}

// Scans until told to stop; fails on the first torn record.
int RunScanner(ChildChannel& channel) {
  uint16_t handle = 0;
  if (dos::DosOpen("minvault.dat", kDenyNoneReadWrite, handle) != dos::kErrNone) return 20;
  channel.Send('S');
  int64_t checked = 0;
  bool torn = false;
  // Ends by its own counts: 200000 records are 5000 full scans of 40, well before the limit of
  // 20000 scans.
  for (int scans = 0; scans < 20000 && !torn; ++scans) {
    const auto result = store::ScanRecords(handle, 0, true, [&](const store::ScannedRecord& record) {
      ++checked;
      torn = record.bytes != 260 || !Whole(record.raw);
      return !torn;
    });
    if (result != store::ScanResult::kDone) return 21;
    if (checked >= 200000) break;
  }
  if (torn) return 22;
  return checked >= kRecords * 100 ? 0 : 23;
}

TEST(BankScan, ReadersNeverSeeARecordTornByAConcurrentWriter) {
  ScratchDir scratch(true);
  std::string bank;
  for (int r = 0; r < kRecords; ++r) bank.append(reinterpret_cast<const char*>(Generation(0).data()), 260);
  ScratchDir::Write("minvault.dat", bank);

  std::vector<std::unique_ptr<ChildProcess>> scanners;
  for (int s = 0; s < kScanners; ++s) scanners.push_back(std::make_unique<ChildProcess>(RunScanner));
  // Each scanner has the bank open before the first writer starts, so reading and writing overlap.
  for (auto& scanner : scanners) ASSERT_EQ(scanner->Receive(), 'S');
  std::vector<std::unique_ptr<ChildProcess>> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(std::make_unique<ChildProcess>([w](ChildChannel&) { return RunWriter(w); }));
  }
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(writers[w]->Wait(), 0) << "writer " << w;
  for (int s = 0; s < kScanners; ++s) EXPECT_EQ(scanners[s]->Wait(), 0) << "scanner " << s;

  const std::string after = ScratchDir::Read("minvault.dat");
  // Writers only replace records in place, so the size must stay the same and each record must
  // hold one complete generation, be it the first or a later one.
  ASSERT_EQ(after.size(), bank.size());
  for (int r = 0; r < kRecords; ++r) {
    formats::RawBankRecord raw{};
    std::copy_n(after.begin() + r * 260, 260, raw.begin());
    EXPECT_TRUE(Whole(raw)) << "record " << r;
  }
}

}  // namespace
