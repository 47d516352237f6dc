// The editor's bank file access beside running doors: the door's record lock taken
// around every read and rewrite, a deny-none open, a rewrite that changes TimeStored
// only, as it stands on disk, and the input rule for the stored minutes.
#include <gtest/gtest.h>

#include "support/editor/EditorHarness.h"
#include "support/journal/PlantedNotes.h"
#include "editor/EditorBank.h"
#include "editor/TimeInput.h"
#include "store/ConflictWait.h"
#include "store/ShareLock.h"
#include "journal/Note.h"
#include "journal/Recovery.h"
#include "platform/dos/DosFile.h"

namespace editor_test {
namespace {

namespace dos = platform::dos;

class EditorBank : public EditorTest {
 protected:
  uint16_t OpenAsTheDoor() {
    uint16_t handle = 0;
    EXPECT_EQ(dos::DosOpen("minvault.dat", dos::kAccessReadWrite | dos::kShareDenyNone, handle), 0);
    return handle;
  }
  // Releases the lock on record 1 once the editor has waited release_ms.
  void ReleaseAfter(uint16_t door, int64_t release_ms) {
    waits_ = 0;
    const int64_t start = clock_.ElapsedMs();
    clock_.on_wait = [this, door, start, release_ms] {
      ++waits_;
      if (clock_.ElapsedMs() - start >= release_ms) dos::DosUnlockRegion(door, 260, 260);
    };
  }
  int waits_ = 0;
};

TEST_F(EditorBank, ReadAndRewriteWaitOutTheDoorsRecordLock) {
  WriteBank({MakeRecord("JOHN SMITH", 1, 10), MakeRecord("JANE DOE", 2, 20)});
  editor::BankFile bank;
  ASSERT_EQ(bank.Open(), editor::BankOpenResult::kOpened);
  const uint16_t door = OpenAsTheDoor();

  ASSERT_EQ(dos::DosLockRegion(door, 260, 260), 0);
  ReleaseAfter(door, 3000);
  editor::BankRecord record;
  ASSERT_TRUE(bank.ReadRecord(1, record));
  // Taken within the longest step between attempts after the release.
  EXPECT_GE(clock_.ElapsedMs(), 3000);
  EXPECT_LE(clock_.ElapsedMs(), 3000 + store::kLongestConflictDelayMs);
  EXPECT_EQ(record.Name, "JANE DOE");

  ASSERT_EQ(dos::DosLockRegion(door, 260, 260), 0);
  const int64_t before_rewrite = clock_.ElapsedMs();
  ReleaseAfter(door, 5000);
  ASSERT_TRUE(bank.RewriteTimeStored(1, 45, record));
  EXPECT_GE(clock_.ElapsedMs() - before_rewrite, 5000);
  EXPECT_LE(clock_.ElapsedMs() - before_rewrite, 5000 + store::kLongestConflictDelayMs);
  EXPECT_EQ(TimeStoredIn(ReadFile("minvault.dat"), 1), 45);

  // Only record 1 was ever locked: record 0 is read at once beside the door's lock.
  ASSERT_EQ(dos::DosLockRegion(door, 260, 260), 0);
  ReleaseAfter(door, 1000000);
  ASSERT_TRUE(bank.ReadRecord(0, record));
  EXPECT_EQ(waits_, 0);
  dos::DosClose(door);
}

TEST_F(EditorBank, LockHeldThroughTheWholeWaitFailsAfterSixtyAttempts) {
  WriteBank({MakeRecord("JOHN SMITH", 1, 10), MakeRecord("JANE DOE", 2, 20)});
  const Bytes before = ReadFile("minvault.dat");
  editor::BankFile bank;
  ASSERT_EQ(bank.Open(), editor::BankOpenResult::kOpened);
  const uint16_t door = OpenAsTheDoor();
  ASSERT_EQ(dos::DosLockRegion(door, 260, 260), 0);
  editor::BankRecord record;
  EXPECT_FALSE(bank.RewriteTimeStored(1, 45, record));
  EXPECT_EQ(clock_.ElapsedMs(), 60 * 1000);
  EXPECT_FALSE(bank.ReadRecord(1, record));
  EXPECT_EQ(clock_.ElapsedMs(), 120 * 1000);
  dos::DosClose(door);
  EXPECT_EQ(ReadFile("minvault.dat"), before);
}

// The editor asks the store's one SHARE rule, as the door does: told there is none,
// it takes no lock, so a door's held record is neither waited for nor called busy.
TEST_F(EditorBank, WithoutShareTheEditorNeitherLocksNorWaits) {
  WriteBank({MakeRecord("JOHN SMITH", 1, 10), MakeRecord("JANE DOE", 2, 20)});
  editor::BankFile bank;
  ASSERT_EQ(bank.Open(), editor::BankOpenResult::kOpened);
  const uint16_t door = OpenAsTheDoor();
  ASSERT_EQ(dos::DosLockRegionShared(door, 260, 260), 0);
  store::SetShareCheck([] { return false; });
  editor::BankRecord record;
  EXPECT_TRUE(bank.ReadRecord(1, record)) << "a reader's hold lets the read through";
  EXPECT_FALSE(bank.RewriteTimeStored(1, 45, record)) << "the held record refuses the write itself";
  store::SetShareCheck(nullptr);
  EXPECT_EQ(clock_.ElapsedMs(), 0);
  EXPECT_FALSE(bank.LastFailureWasBusy());
  EXPECT_EQ(TimeStoredIn(ReadFile("minvault.dat"), 1), 20);
  dos::DosClose(door);
}

TEST_F(EditorBank, RewriteTakesNameAndHostWordAsTheyStandOnDisk) {
  WriteBank({MakeRecord("JOHN SMITH", 1, 10, 0x11)});
  editor::BankFile bank;
  ASSERT_EQ(bank.Open(), editor::BankOpenResult::kOpened);
  editor::BankRecord shown;
  ASSERT_TRUE(bank.ReadRecord(0, shown));

  // Meanwhile another program rewrites the record with other bytes everywhere.
  const Bytes changed = MakeRecord("John Smith", 0xCAFE, 12, 0x33);
  const uint16_t door = OpenAsTheDoor();
  uint16_t written = 0;
  ASSERT_EQ(dos::DosWrite(door, changed.data(), 260, written), 0);
  dos::DosClose(door);

  editor::BankRecord after;
  ASSERT_TRUE(bank.RewriteTimeStored(0, 45, after));
  const Bytes expected = testing_support::WithTimeStored(changed, 45);
  EXPECT_EQ(ReadFile("minvault.dat"), expected);
  EXPECT_EQ(after.Name, "John Smith");
  EXPECT_EQ(static_cast<uint16_t>(after.HostWord), 0xCAFE);
  EXPECT_EQ(after.TimeStored, 45);
}

// A door that noted a withdrawal of 10 from 30 and was killed before its bank write:
// the sysop's rewrite settles the note first, so no later recovery takes the sysop's
// value for the killed door's write and gives 10 minutes back on top of it.
TEST_F(EditorBank, ARewriteSettlesAKilledDoorsNoteOnTheRecordFirst) {
  WriteBank({MakeRecord("JOHN SMITH", 1, 10), MakeRecord("JANE DOE", 2, 30)});
  WriteFile("doors.tmp", std::string("40"));
  journal::Note note = testing_support::WithdrawalOfTen((std::filesystem::current_path() / "minvault.dat").string(),
                                                       (std::filesystem::current_path() / "doors.tmp").string(),
                                                       "0123456789ab");
  note.node = "2";
  note.name = "JANE DOE";
  const std::string text = journal::FormatNote(note);
  WriteFile("minvault-2-1.jnl", text);
  std::filesystem::permissions("minvault-2-1.jnl", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  editor::BankFile bank;
  ASSERT_EQ(bank.Open(), editor::BankOpenResult::kOpened);
  editor::BankRecord after;
  int16_t replaced = 0;
  ASSERT_TRUE(bank.RewriteTimeStored(1, 45, after, &replaced));
  EXPECT_EQ(replaced, 30);
  EXPECT_FALSE(std::filesystem::exists("minvault-2-1.jnl"));
  EXPECT_TRUE(journal::RecoverOrphanedNotes(".").empty());
  EXPECT_EQ(TimeStoredIn(ReadFile("minvault.dat"), 1), 45);
}

TEST_F(EditorBank, DoorsOpenAndLockTheFileWhileTheEditorHoldsIt) {
  WriteBank({MakeRecord("JOHN SMITH", 1, 10)});
  editor::BankFile bank;
  ASSERT_EQ(bank.Open(), editor::BankOpenResult::kOpened);
  for (uint8_t mode : {uint8_t(dos::kAccessReadWrite | dos::kShareDenyNone),
                       uint8_t(dos::kAccessRead | dos::kShareDenyNone)}) {
    uint16_t door = 0;
    ASSERT_EQ(dos::DosOpen("minvault.dat", mode, door), 0) << int(mode);
    EXPECT_EQ(dos::DosLockRegion(door, 0, 260), 0);
    dos::DosUnlockRegion(door, 0, 260);
    dos::DosClose(door);
  }
}

TEST_F(EditorBank, OnlyAMissingFileCountsAsMissing) {
  editor::BankFile bank;
  EXPECT_EQ(bank.Open(), editor::BankOpenResult::kMissing);
  EXPECT_EQ(clock_.ElapsedMs(), 0);
}

TEST_F(EditorBank, CutTailIsNoRecord) {
  Bytes file = Concat({MakeRecord("A", 0, 1), MakeRecord("B", 0, 2)});
  file.resize(file.size() + 100, 0x20);
  WriteFile("minvault.dat", file);
  editor::BankFile bank;
  ASSERT_EQ(bank.Open(), editor::BankOpenResult::kOpened);
  EXPECT_EQ(bank.RecordCount(), 2);
  editor::BankRecord record;
  EXPECT_FALSE(bank.ReadRecord(2, record));
}

TEST(TimeInputRule, DigitsOnlyWithinTheStoredRange) {
  struct Case {
    const char* text;
    editor::TimeInputKind kind;
    int16_t value;
  };
  using K = editor::TimeInputKind;
  const Case cases[] = {
      {"", K::kEmpty, 0},          {"0", K::kValue, 0},         {"45", K::kValue, 45},
      {"0045", K::kValue, 45},     {"32767", K::kValue, 32767}, {"32768", K::kInvalid, 0},
      {"99999999999", K::kInvalid, 0}, {"-5", K::kInvalid, 0},  {"+5", K::kInvalid, 0},
      {"4 5", K::kInvalid, 0},     {" 45", K::kInvalid, 0},     {"45 ", K::kInvalid, 0},
      {"abc", K::kInvalid, 0},     {"$2D", K::kInvalid, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const editor::TimeInput input = editor::ParseTimeInput(c.text);
    EXPECT_EQ(input.kind, c.kind) << '"' << c.text << '"';
    if (c.kind == K::kValue) {
      EXPECT_EQ(input.value, c.value);
    }
  }
}

}  // namespace
}  // namespace editor_test
