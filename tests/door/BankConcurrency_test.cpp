// Several door processes against one bank file at once: they create the file
// together, each finds or appends its accounts, then all deposit and withdraw on
// their own and on shared accounts while another process keeps taking record locks.
// Afterwards every account holds exactly the sum of the changes applied to it, no
// account exists twice, no record is torn and the file is whole records.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "door/Bank.h"
#include "door/DoorState.h"
#include "platform/clock/Clock.h"
#include "platform/dos/DosFile.h"
#include "support/formats/BankRecords.h"
#include "support/platform/FakeClock.h"
#include "support/platform/ChildProcess.h"
#include "support/platform/ScratchDir.h"

namespace {

namespace dos = platform::dos;
using testing_support::ChildChannel;
using testing_support::ChildProcess;
using testing_support::ScratchDir;

constexpr int kWorkers = 6;
constexpr int kTransactionsPerWorker = 120;
constexpr int kHolderLocks = 150;
constexpr int16_t kHostWord = 0x4242;
const std::vector<std::string> kSharedNames = {"SHARED A", "SHARED B"};

// The lock waits of a worker: short real sleeps, so a conflict costs milliseconds
// and 60 attempts still outlast any record held by another process.
class ShortWaitClock : public testing_support::FakeClock {
 public:
  void Delay(uint32_t ms) override {
    usleep(25000);
    FakeClock::Delay(ms);
  }
  void DelayMicros(uint32_t us) override {
    usleep(us);
    FakeClock::DelayMicros(us);
  }
};

std::string WorkerName(int worker) { return "NODE " + std::to_string(worker); }

// One door process: finds its accounts on 'g', answers 'C', runs its transactions on
// 't' and writes what was applied to each account into result.<worker>.
int RunWorker(ChildChannel& channel, int worker) {
  ShortWaitClock clock;
  platform::clock::SetClock(&clock);
  door::NodeRecord = door::NodeRecordData{};
  door::NodeRecord.HostWord = kHostWord;
  std::vector<std::string> names = {WorkerName(worker)};
  names.insert(names.end(), kSharedNames.begin(), kSharedNames.end());
  std::vector<int32_t> indexes;
  std::map<std::string, int32_t> applied;

  if (channel.Receive() != 'g') return 10;
  for (const std::string& name : names) {
    door::AccountName = name;
    door::FindOrCreateAccount();
    door::ReadAccount();
    if (door::BankRecord.Name != name) return 11;
    indexes.push_back(door::RecordIndex);
    applied[name] = 0;
  }
  channel.Send('C');
  if (channel.Receive() != 't') return 12;

  uint32_t random = 12345u + static_cast<uint32_t>(worker) * 7919u;
  for (int i = 0; i < kTransactionsPerWorker; ++i) {
    random = random * 1103515245u + 12345u;
    const size_t which = (random >> 8) % names.size();
    const auto change = static_cast<int16_t>(static_cast<int>((random >> 16) % 51) - 20);  // -20 .. 30
    door::RecordIndex = indexes[which];
    const int16_t taken = door::WriteAccount(change);
    if (change >= 0 && (taken < 0 || taken > change)) return 13;
    if (change < 0 && (taken > 0 || taken < change)) return 14;
    if (door::BankRecord.TimeStored < 0 || door::BankRecord.Name != names[which]) return 15;
    applied[names[which]] += taken;
  }
  std::ofstream out("result." + std::to_string(worker));
  for (const auto& [name, sum] : applied) out << name << '\n' << sum << '\n';
  out.close();
  return out ? 0 : 16;
}

// Another node that keeps locking records one after another for a moment each.
int RunLockHolder(ChildChannel& channel) {
  uint16_t handle = 0;
  if (dos::DosOpen("minvault.dat", dos::kAccessReadWrite | dos::kShareDenyNone, handle) != dos::kErrNone) return 20;
  uint32_t size = 0;
  if (dos::DosFileSize(handle, size) != dos::kErrNone || size == 0) return 21;
  const uint32_t records = size / door::kBankRecordSize;
  channel.Send('H');
  int taken = 0;
  for (int i = 0; taken < kHolderLocks && i < kHolderLocks * 100; ++i) {
    const uint32_t offset = (static_cast<uint32_t>(i) % records) * door::kBankRecordSize;
    if (dos::DosLockRegion(handle, offset, door::kBankRecordSize) != dos::kErrNone) continue;
    ++taken;
    usleep(2000);
    if (dos::DosUnlockRegion(handle, offset, door::kBankRecordSize) != dos::kErrNone) return 22;
  }
  if (taken < kHolderLocks) return 23;
  return dos::DosClose(handle) == dos::kErrNone ? 0 : 24;
}

TEST(BankConcurrencyTest, NoMinuteIsLostOrMadeBetweenNodes) {
  ScratchDir scratch(true);
  std::vector<std::unique_ptr<ChildProcess>> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.push_back(std::make_unique<ChildProcess>([w](ChildChannel& channel) { return RunWorker(channel, w); }));
  }
  // All start at once against a bank file that does not exist yet.
  for (auto& worker : workers) worker->Send('g');
  for (auto& worker : workers) ASSERT_EQ(worker->Receive(), 'C');

  ChildProcess holder(RunLockHolder);
  ASSERT_EQ(holder.Receive(), 'H');
  for (auto& worker : workers) worker->Send('t');
  for (int w = 0; w < kWorkers; ++w) EXPECT_EQ(workers[w]->Wait(), 0) << "worker " << w;
  EXPECT_EQ(holder.Wait(), 0);

  std::map<std::string, int32_t> expected;
  for (int w = 0; w < kWorkers; ++w) {
    std::ifstream in("result." + std::to_string(w));
    std::string name;
    int32_t sum = 0;
    while (std::getline(in, name) && in >> sum) {
      expected[name] += sum;
      in.ignore();
    }
  }
  ASSERT_EQ(expected.size(), static_cast<size_t>(kWorkers) + kSharedNames.size());

  const std::string file = ScratchDir::Read("minvault.dat");
  ASSERT_EQ(file.size() % door::kBankRecordSize, 0u);
  ASSERT_EQ(file.size() / door::kBankRecordSize, expected.size()) << "every account exactly once";
  std::map<std::string, int32_t> found;
  for (size_t offset = 0; offset < file.size(); offset += door::kBankRecordSize) {
    const formats::BankRecord record = testing_support::RecordAt(file, offset / door::kBankRecordSize);
    const std::string& name = record.Name;
    SCOPED_TRACE(name);
    EXPECT_EQ(file.substr(offset + 1 + name.size(), 255 - name.size()), std::string(255 - name.size(), '\0'))
        << "a whole record as the door writes it";
    EXPECT_EQ(record.HostWord, kHostWord);
    const int16_t time_stored = record.TimeStored;
    EXPECT_GE(time_stored, 0);
    EXPECT_EQ(found.count(name), 0u) << "the account exists twice";
    found[name] = time_stored;
  }
  EXPECT_EQ(found, expected);
}

}  // namespace
