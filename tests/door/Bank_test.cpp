// The bank file: finding, creating and appending the caller's record, the name rule,
// reading and rewriting a record, each failure's message and end, and the rewrite's
// guarantees: the change goes onto the balance on disk, never below 0, never past
// 32767, flushed, and an appended record never lands on another node's new record.
#include "door/Bank.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "door/DoorState.h"
#include "store/ShareLock.h"
#include "doorkit/Output.h"
#include "journal/Note.h"
#include "journal/Recovery.h"
#include "platform/Halt.h"
#include "platform/dos/DosFile.h"
#include "support/formats/BankRecords.h"
#include "support/doorkit/ConsoleScreenFixture.h"
#include "support/platform/ChildProcess.h"
#include "support/platform/ScratchDir.h"
#include "support/platform/RunToHalt.h"

namespace {

namespace dos = platform::dos;
using testing_support::ChildChannel;
using testing_support::ChildProcess;
using testing_support::ScratchDir;

// The tests reach the file by this relative name, so it lives in whichever directory is current,
// and the one test that changes directory has to change back. The door's messages spell the same
// name in capitals.
constexpr const char* kBank = "minvault.dat";
// The two bytes differ, so a swapped byte order would read back as 0x3412. No hand-made record
// uses this value, so finding it in a record shows that the door took the word from
// NodeRecord.HostWord.
constexpr int16_t kHostWord = 0x1234;

// One record as stored; the bytes after the name hold filler, which is not significant.
std::string Record(const std::string& name, int16_t host_word, int16_t time_stored) {
  return testing_support::RecordString(name, host_word, time_stored, '~');
}

struct Stored {
  std::string name;
  int16_t host_word;
  int16_t time_stored;
};

// The index counts from 0 and a record takes 260 bytes, so index 2 is read from byte 520. Callers
// check the file size first where a short file is a possible outcome.
Stored StoredAt(const std::string& file, int index) {
  const formats::BankRecord record = testing_support::RecordAt(file, static_cast<size_t>(index));
  return {record.Name, record.HostWord, record.TimeStored};
}

// Records are joined without header or separator, so record i starts at byte i * 260. An empty
// list still makes a file, one of 0 bytes, which is a different case from having no file.
void WriteBank(const std::vector<std::string>& records) {
  std::string bytes;
  for (const std::string& r : records) bytes += r;
  ScratchDir::Write(kBank, bytes);
}

std::string BankBytes() { return ScratchDir::Read(kBank); }

// A child that holds minvault.dat as `mode`, with a lock on [offset, offset+length)
// when length is not 0; answers 'H'. On 'w' it writes `record` at the locked offset,
// unlocks and answers 'W'; on 'r' it lets go and answers 'R'.
ChildProcess HoldBank(uint8_t mode, uint32_t offset, uint32_t length, const std::string& record = "") {
  // Each failing step has its own exit code from 1 to 5, so a parent that expects Wait() to give 0
  // also learns which step went wrong. The arguments are captured by value because the child's
  // work outlives this call.
  return ChildProcess([=](ChildChannel& channel) {
    uint16_t handle = 0;
    if (dos::DosOpen(kBank, mode, handle) != dos::kErrNone) return 1;
    if (length != 0 && dos::DosLockRegion(handle, offset, length) != dos::kErrNone) return 2;
    // Sent only after both the open and the lock have succeeded. A test must receive it before it
    // starts the door's operation, or the door could get in ahead of the hold and meet no
    // conflict.
    channel.Send('H');
    const char command = channel.Receive();
    if (command == 'w') {
      uint32_t position = 0;
      uint16_t written = 0;
      // The write comes before the unlock, so a door waiting for this region can get it only once
      // the rival's record is complete.
      if (dos::DosSeek(handle, static_cast<int32_t>(offset), dos::SeekOrigin::kBegin, position) != dos::kErrNone ||
          dos::DosWrite(handle, record.data(), static_cast<uint16_t>(record.size()), written) != dos::kErrNone) {
        return 3;
      }
      if (dos::DosUnlockRegion(handle, offset, length) != dos::kErrNone) return 4;
      channel.Send('W');
      // The file stays open after 'W' until one more command arrives, so the parent has to send a
      // second letter before it waits for the exit. Its value does not matter.
      channel.Receive();
    }
    // A command other than 'w' comes straight here without an unlock; the region is then given up
    // by the close itself. 'R' follows the close, so a parent that has received it knows the hold
    // is over.
    if (dos::DosClose(handle) != dos::kErrNone) return 5;
    channel.Send('R');
    return 0;
  });
}

class BankTest : public testing_support::ConsoleScreenTest {
 protected:
  // The door keeps its state in globals that outlive a test, so each test starts by resetting
  // them. An index of -1 names no record, which makes a later 0 proof that the search or the
  // append set it.
  BankTest() {
    door::AccountName = "JOHN DOE";
    door::NodeRecord = door::NodeRecordData{};
    door::NodeRecord.HostWord = kHostWord;
    door::BankRecord = door::BankRecordData{};
    door::RecordIndex = -1;
  }


  // The row of the local screen that shows text, or 0.
  static int RowShowing(const std::string& text) {
    // Rows count from 1, which leaves 0 free to mean that no row matched. The comparison with
    // position 0 accepts text only at the start of a row, and the topmost match wins.
    for (int row = 1; row <= platform::screen::kScreenRows; ++row) {
      if (platform::screen::LocalScreen().RowText(row).rfind(text, 0) == 0) return row;
    }
    return 0;
  }

  // The operation ends the program with code 0 after the message in light red on
  // its own line, and leaves the colour at light grey.
  void ExpectEndWith(const std::function<void()>& operation, const std::string& message) {
    // Several cases expect the same message on the same screen; without clearing it, a line left
    // by an earlier case would satisfy the search for a row.
    platform::screen::Crt().ClrScr();
    // RunToHalt gives the exit code when the operation halts and an empty optional when it simply
    // returns, so an operation that carries on fails here too.
    EXPECT_EQ(testing_support::RunToHalt(operation), std::optional<int>(0));
    const int row = RowShowing(message);
    ASSERT_NE(row, 0) << "no line shows " << message;
    EXPECT_EQ(AttrAt(1, row), 0x0C);
    // The rest of the 80 columns must be blank. For the 25 characters of "Read error:
    // MINVAULT.DAT!" that means 55 blanks, so leftover or extra text behind the message is caught.
    EXPECT_EQ(platform::screen::LocalScreen().RowText(row).substr(message.size()),
              std::string(80 - message.size(), ' '));
    EXPECT_EQ(doorkit::DoorFg(), 7);
  }

  ScratchDir scratch_{true};
};

TEST_F(BankTest, NoBankFileCreatesItWithTheCallerAsRecordZero) {
  door::FindOrCreateAccount();
  EXPECT_EQ(door::RecordIndex, 0);
  const std::string file = BankBytes();
  ASSERT_EQ(file.size(), 260u);
  const Stored stored = StoredAt(file, 0);
  EXPECT_EQ(stored.name, "JOHN DOE");
  EXPECT_EQ(stored.host_word, kHostWord);
  EXPECT_EQ(stored.time_stored, 0);
  // The 8-letter name accounts for bytes 0 to 8 and the zeros for 9 to 255, which leaves the last
  // 4 of the 260 bytes for the two 16-bit fields.
  EXPECT_EQ(file.substr(9, 247), std::string(247, '\0')) << "the door writes zeros after the name";
  door::ReadAccount();
  EXPECT_EQ(door::BankRecord.Name, "JOHN DOE");
  EXPECT_EQ(door::BankRecord.TimeStored, 0);
}

TEST_F(BankTest, AnEmptyBankFileGetsTheCallerAsRecordZero) {
  WriteBank({});
  door::FindOrCreateAccount();
  EXPECT_EQ(door::RecordIndex, 0);
  ASSERT_EQ(BankBytes().size(), 260u);
  EXPECT_EQ(StoredAt(BankBytes(), 0).name, "JOHN DOE");
}

TEST_F(BankTest, AKnownCallerIsFoundAndTheFileKeepsItsSize) {
  std::vector<std::string> records;
  for (int i = 0; i < 10; ++i) records.push_back(Record("USER " + std::to_string(i), 7, static_cast<int16_t>(i)));
  records[5] = Record("John Doe", 99, 42);
  WriteBank(records);
  const std::string before = BankBytes();
  // The search leaves the right index but not the stored spelling in memory. Only ReadAccount
  // brings back "John Doe" with its 99 and 42, so code that needs the stored fields must call it
  // after the search.
  door::FindOrCreateAccount();
  EXPECT_EQ(door::RecordIndex, 5);
  EXPECT_EQ(door::BankRecord.Name, "JOHN DOE") << "upper-cased until the record is read again";
  door::ReadAccount();
  EXPECT_EQ(door::BankRecord.Name, "John Doe");
  EXPECT_EQ(door::BankRecord.HostWord, 99);
  EXPECT_EQ(door::BankRecord.TimeStored, 42);
  EXPECT_EQ(BankBytes(), before);
}

TEST_F(BankTest, TheNameRuleCaseBlindButExact) {
  struct Case {
    const char* label;
    std::vector<std::string> names;
    int expected_index;
  };
  // With a single name in the bank, an expected index of 1 means that the name did not match and
  // the caller was appended behind it. In the first and last rows the same index is a match.
  const std::vector<Case> cases = {
      {"same letters in another case", {"OTHER", "john DOE"}, 1},
      {"two blanks where one belongs", {"JOHN  DOE"}, 1},
      {"a trailing blank", {"JOHN DOE "}, 1},
      {"a leading blank", {" JOHN DOE"}, 1},
      {"a shorter name", {"JOHN DO"}, 1},
      {"the first of two equal names", {"X", "JOHN DOE", "John Doe"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> records;
    for (const std::string& name : c.names) records.push_back(Record(name, 1, 5));
    WriteBank(records);
    door::FindOrCreateAccount();
    EXPECT_EQ(door::RecordIndex, c.expected_index);
    // The larger of the two counts covers both outcomes. One unmatched name gives max(1, 2) * 260
    // = 520 bytes, an append; three names with a match at index 1 give max(3, 2) * 260 = 780, no
    // growth.
    const size_t expected_size = std::max<size_t>(c.names.size(), static_cast<size_t>(c.expected_index) + 1) * 260;
    EXPECT_EQ(BankBytes().size(), expected_size);
  }
}

TEST_F(BankTest, ANewCallerIsAppendedAndTheFileGrowsByOneRecord) {
  WriteBank({Record("ALICE", 1, 10), Record("BOB", 2, 20)});
  const std::string before = BankBytes();
  door::FindOrCreateAccount();
  EXPECT_EQ(door::RecordIndex, 2);
  const std::string after = BankBytes();
  ASSERT_EQ(after.size(), before.size() + 260);
  EXPECT_EQ(after.substr(0, before.size()), before);
  const Stored stored = StoredAt(after, 2);
  EXPECT_EQ(stored.name, "JOHN DOE");
  EXPECT_EQ(stored.host_word, kHostWord);
  EXPECT_EQ(stored.time_stored, 0);
}

TEST_F(BankTest, ACutLastRecordIsKeptAndTheNewRecordFollowsIt) {
  const std::string cut = Record("ALICE", 1, 10).substr(0, 100);
  // The file is 260 + 100 = 360 bytes long. The count of records has to round up, so the new one
  // goes to index 2 at byte 520; rounding down would put it at byte 260, over the fragment. The
  // filling of bytes 360 to 519 is not checked.
  ScratchDir::Write(kBank, Record("BOB", 2, 20) + cut);
  door::FindOrCreateAccount();
  EXPECT_EQ(door::RecordIndex, 2);
  const std::string after = BankBytes();
  ASSERT_EQ(after.size(), 3u * 260);
  EXPECT_EQ(after.substr(260, 100), cut);
  EXPECT_EQ(StoredAt(after, 2).name, "JOHN DOE");
}

TEST_F(BankTest, RewriteAppliesTheChangeToTheBalanceOnDisk) {
  WriteBank({Record("ALICE", 1, 10), Record("John Doe", 77, 40), Record("JOHN DOE", 5, 3)});
  door::FindOrCreateAccount();
  door::ReadAccount();
  ASSERT_EQ(door::BankRecord.TimeStored, 40);
  // Meanwhile another node (or the editor) changes the record.
  std::string file = BankBytes();
  // Bytes 260 to 519 are record 1, the one the door has already read as 40. The disk now says 50,
  // so a change of 5 must give 55; adding it to the value in memory would give 45 and lose the
  // other writer's 10 minutes.
  file.replace(260, 260, Record("john doe", 78, 50));
  ScratchDir::Write(kBank, file);
  const std::string third = file.substr(520, 260);

  EXPECT_EQ(door::WriteAccount(5), 5);
  const Stored stored = StoredAt(BankBytes(), 1);
  EXPECT_EQ(stored.time_stored, 55) << "no minute of the other writer is lost";
  EXPECT_EQ(stored.name, "john doe") << "the name stays as stored";
  EXPECT_EQ(stored.host_word, 78);
  EXPECT_EQ(door::BankRecord.TimeStored, 55);
  EXPECT_EQ(door::BankRecord.Name, "john doe");
  EXPECT_EQ(BankBytes().substr(520, 260), third) << "the second JOHN DOE is never touched";
  EXPECT_EQ(BankBytes().size(), 780u);
}

// A door on another node that noted a withdrawal of 10 from the caller's 40 and was
// killed before it wrote the bank: the rewrite settles that note before its own write,
// so no recovery later takes the new balance for the killed door's write.
TEST_F(BankTest, ARewriteSettlesAKilledDoorsNoteOnTheRecordFirst) {
  WriteBank({Record("ALICE", 1, 10), Record("JOHN DOE", 5, 40)});
  door::FindOrCreateAccount();
  testing_support::ScratchDir::Write("doors.tmp", "before");
  journal::Note note;
  note.node = "2";
  note.bank_host_path = (scratch_.Dir() / kBank).string();
  note.record_index = door::RecordIndex;
  note.name = "JOHN DOE";
  // The bank still holds 40, the note's balance before the move, so the withdrawal never reached
  // it. Settling therefore leaves doors.tmp at "before" and takes nothing from the bank, and the
  // rewrite ends at 40 + 5 = 45.
  note.balance_before = 40;
  note.balance_after = 30;
  note.event = "withdraw";
  note.node_time_before = 60;
  note.node_time_after = 70;
  note.files = {{(scratch_.Dir() / "doors.tmp").string(), std::string("before"), "after", "0123456789ab"}};
  const std::filesystem::path killed = scratch_.Dir() / "minvault-2-1.jnl";
  testing_support::ScratchDir::Write(killed.filename().string(), journal::FormatNote(note));
  std::filesystem::permissions(killed, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  EXPECT_EQ(door::WriteAccount(5), 5);
  EXPECT_FALSE(std::filesystem::exists(killed)) << "settled under the record's lock";
  // An empty result shows that the rewrite left nothing for a later recovery to act on, so the 45
  // minutes checked next cannot be changed by one.
  EXPECT_TRUE(journal::RecoverOrphanedNotes(scratch_.Dir().string()).empty());
  EXPECT_EQ(StoredAt(BankBytes(), 1).time_stored, 45);
  EXPECT_EQ(testing_support::ScratchDir::Read("doors.tmp"), "before");
}

TEST_F(BankTest, WithdrawalsTakeOnlyWhatIsThereAndDepositsStopAt32767) {
  struct Case {
    int16_t on_disk;
    int16_t change;
    int16_t applied;
  };
  // Each row is the balance on disk, the change asked for and the part applied. From 3, taking 10
  // applies -3; at 32760, adding 20 applies 32767 - 32760 = 7. A balance already below 0 is not
  // raised by a withdrawal: -5 stays -5, while a deposit of 10 brings it to 5.
  const Case cases[] = {
      {30, -30, -30}, {30, -10, -10}, {3, -10, -3}, {0, -5, 0},     {-5, -5, 0},
      {10, 25, 25},   {32760, 20, 7}, {32767, 1, 0}, {-5, 10, 10},  {7, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.on_disk) + " " + std::to_string(c.change));
    EXPECT_EQ(door::BankApplicableChange(c.on_disk, c.change), c.applied);
    WriteBank({Record("JOHN DOE", 1, c.on_disk)});
    // The index is set by hand, so WriteAccount goes straight to the only record and the search
    // plays no part in these cases.
    door::RecordIndex = 0;
    EXPECT_EQ(door::WriteAccount(c.change), c.applied);
    EXPECT_EQ(StoredAt(BankBytes(), 0).time_stored, static_cast<int16_t>(c.on_disk + c.applied));
  }
}

// A new record (no minutes) is not waited for at start-up; it is on the disk before a
// change to it is noted, and every rewrite is flushed.
TEST_F(BankTest, RewritesAreFlushedAndANewRecordBeforeItsFirstChange) {
  const uint64_t before = dos::DosCommitCount();
  door::FindOrCreateAccount();
  EXPECT_EQ(dos::DosCommitCount(), before) << "the new record";
  uint64_t at_note = 0;
  // The callback runs after the new record has been flushed and before the rewrite, so the count
  // taken inside it separates the two flushes. It returns true, and the rewrite follows.
  door::WriteAccountExact(3, 100, [&](int16_t, int16_t) {
    at_note = dos::DosCommitCount();
    return true;
  });
  EXPECT_EQ(at_note, before + 1) << "the new record, before the change is noted";
  EXPECT_EQ(dos::DosCommitCount(), before + 2) << "the rewrite";
  // This adds one flush, not two: the record is no longer new, so only the rewrite itself has to
  // be flushed.
  door::WriteAccount(3);
  EXPECT_EQ(dos::DosCommitCount(), before + 3) << "the next rewrite";
  door::ReadAccount();
  door::FindOrCreateAccount();
  EXPECT_EQ(dos::DosCommitCount(), before + 3) << "reads write nothing";
}

TEST_F(BankTest, ReadingBeyondTheEndKeepsTheRecordInMemory) {
  WriteBank({Record("ALICE", 1, 10)});
  door::BankRecord = door::BankRecordData{"KEPT", 3, 9};
  // Index 4 would start at byte 1040 of a 260-byte file. ReadAccount has to return normally here
  // and leave memory alone, unlike the case of a missing bank file, which ends the door with a
  // read error.
  door::RecordIndex = 4;
  door::ReadAccount();
  EXPECT_EQ(door::BankRecord.Name, "KEPT");
  EXPECT_EQ(door::BankRecord.TimeStored, 9);
}

// Another node creates the bank file between this node's failed open and its create:
// the file that now exists is searched, never emptied. The SHARE check runs at the
// start of each open or create, so its second call stands for that moment.
int share_checks = 0;
// The hook is a plain function and cannot capture anything, so its counter stands outside it and
// the test must reset it first. The caller is placed second: an emptied file would give index 0,
// and an append without a search would give 780 bytes.
bool ShareCheckThatCreatesTheBank() {
  if (++share_checks == 2) WriteBank({Record("MARY ROE", 2, 7), Record("JOHN DOE", 2, 15)});
  return true;
}

TEST_F(BankTest, ABankFileCreatedMeanwhileByAnotherNodeIsSearchedNotEmptied) {
  share_checks = 0;
  store::SetShareCheck(ShareCheckThatCreatesTheBank);
  door::FindOrCreateAccount();
  // The hook is taken out before the first ASSERT, which could leave the test early and let the
  // hook reach into later ones.
  store::SetShareCheck(nullptr);
  ASSERT_GE(share_checks, 2);
  EXPECT_EQ(door::RecordIndex, 1);
  const std::string file = BankBytes();
  ASSERT_EQ(file.size(), 520u);
  EXPECT_EQ(StoredAt(file, 0).name, "MARY ROE");
  EXPECT_EQ(StoredAt(file, 1).time_stored, 15);
}

// Another node appends its new record to the slot this node is waiting for.
TEST_F(BankTest, AnAppendNeverOverwritesAnotherNodesNewRecord) {
  for (const std::string rival : {"MARY ROE", "JOHN DOE"}) {
    SCOPED_TRACE(rival);
    WriteBank({Record("ALICE", 1, 10)});
    // The locked region, bytes 260 to 519, lies just past the end of the one-record file. That is
    // the slot the door wants for its append, so it has to wait there.
    ChildProcess child =
        HoldBank(dos::kAccessReadWrite | dos::kShareDenyNone, 260, 260, Record(rival, 2, 7));
    ASSERT_EQ(child.Receive(), 'H');
    const int release_at = clock_.Delays() + 2;
    // The rival's write happens inside one of the door's own waits, after it has already found the
    // caller missing. The test for equality makes it happen once; a second 'w' would only release
    // the child's last wait.
    clock_.on_wait = [this, &child, release_at] {
      if (clock_.Delays() == release_at) {
        EXPECT_EQ(child.Ask('w'), 'W');
      }
    };
    door::FindOrCreateAccount();
    clock_.on_wait = nullptr;
    const std::string file = BankBytes();
    EXPECT_EQ(StoredAt(file, 1).name, rival);
    EXPECT_EQ(StoredAt(file, 1).time_stored, 7);
    // Once the slot is free the door must look at what is in it. Its own name there means no
    // append, and the file stays at 520 bytes; another name pushes the new record on to index 2,
    // giving 780.
    if (rival == "JOHN DOE") {
      EXPECT_EQ(door::RecordIndex, 1) << "the caller's own record, made meanwhile, is found";
      EXPECT_EQ(file.size(), 520u);
    } else {
      EXPECT_EQ(door::RecordIndex, 2);
      ASSERT_EQ(file.size(), 780u);
      EXPECT_EQ(StoredAt(file, 2).name, "JOHN DOE");
    }
    EXPECT_EQ(child.Ask('q'), 'R');
    EXPECT_EQ(child.Wait(), 0);
  }
}

// Another node holds one record of a big bank under its writer's lock: the search
// waits for it only when it has to pass it, and then no longer than the hold lasts
// (or the wait's bound, with the read error).
TEST_F(BankTest, TheSearchWaitsOnlyForAHeldRecordBeforeTheCallers) {
  constexpr int kRecords = 2000;
  constexpr uint32_t kHeld = 1000;
  struct Case {
    const char* label;
    int caller;            // the caller's record; kRecords: not in the bank
    int64_t release_after_ms;  // -1: held for good
    int64_t waited_ms_at_least;
    int64_t waited_ms_at_most;
    bool ends_with_read_error;
  };
  // A caller at 999 must be found with no wait at all, even though the very next record is locked.
  // After a hold of 6000 ms the door may take up to 200 ms more to notice the release. For the new
  // caller, kRecords also serves as the expected index, since 2000 is the first free slot.
  const std::vector<Case> cases = {
      {"the caller before the held record", 3, -1, 0, 0, false},
      {"the caller just before the held record", 999, -1, 0, 0, false},
      {"the caller after a hold of 6 s", 1500, 6000, 6000, 6200, false},
      {"a new caller after a hold of 6 s", kRecords, 6000, 6000, 6200, false},
      {"the caller after a hold for good", 1500, -1, 60000, 60000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> records;
    for (int i = 0; i < kRecords; ++i) records.push_back(Record("USER " + std::to_string(i), 1, 5));
    if (c.caller < kRecords) records[static_cast<size_t>(c.caller)] = Record("JOHN DOE", 1, 9);
    WriteBank(records);
    door::RecordIndex = -1;
    ChildProcess child = HoldBank(dos::kAccessReadWrite | dos::kShareDenyNone, kHeld * 260, 260);
    ASSERT_EQ(child.Receive(), 'H');
    const int64_t start = clock_.ElapsedMs();
    bool released = false;
    clock_.on_wait = [&] {
      // The flag keeps 'r' from being sent twice, since the child exits after answering it. A
      // release time of -1 never passes this test, so that hold lasts through the door's whole
      // wait.
      if (!released && c.release_after_ms >= 0 && clock_.ElapsedMs() - start >= c.release_after_ms) {
        released = true;
        EXPECT_EQ(child.Ask('r'), 'R');
      }
    };
    if (c.ends_with_read_error) {
      ExpectEndWith(door::FindOrCreateAccount, "Read error: MINVAULT.DAT!");
    } else {
      EXPECT_EQ(testing_support::RunToHalt(door::FindOrCreateAccount), std::nullopt) << "the door ended";
      EXPECT_EQ(door::RecordIndex, c.caller);
      EXPECT_EQ(StoredAt(BankBytes(), c.caller).name, "JOHN DOE");
    }
    clock_.on_wait = nullptr;
    const int64_t waited = clock_.ElapsedMs() - start;
    EXPECT_GE(waited, c.waited_ms_at_least);
    EXPECT_LE(waited, c.waited_ms_at_most);
    // A child that was never told to let go is still waiting for a command, so it gets one here;
    // without it, Wait() would not see it end.
    if (!released) {
      EXPECT_EQ(child.Ask('r'), 'R');
    }
    EXPECT_EQ(child.Wait(), 0);
  }
}

TEST_F(BankTest, FailuresEndWithTheirMessage) {
  const std::string one_record = Record("ALICE", 1, 10);
  struct Case {
    const char* label;
    bool bank_exists;
    uint8_t hold_mode;  // how another process holds the file; 0xFF: not at all
    uint32_t lock_offset;
    uint32_t lock_length;
    std::function<void()> operation;
    std::string message;
  };
  const uint8_t compat = dos::kAccessReadWrite | dos::kShareCompatibility;
  const uint8_t shared = dos::kAccessReadWrite | dos::kShareDenyNone;
  // The kind of hold decides the message. Compatibility mode refuses the open itself, while a
  // deny-none hold lets the file open and only the locked bytes are refused: offset 0 stops a read
  // of ALICE's record, offset 260 stops the write of a new one.
  const std::vector<Case> cases = {
      {"find: the file is held in compatibility mode", true, compat, 0, 0, door::FindOrCreateAccount,
       "Unable to open: MINVAULT.DAT!"},
      {"find: a record of the search stays locked", true, shared, 0, 260, door::FindOrCreateAccount,
       "Read error: MINVAULT.DAT!"},
      {"find: the slot for the new record stays locked", true, shared, 260, 260, door::FindOrCreateAccount,
       "Write error: MINVAULT.DAT!"},
      {"read: no bank file", false, 0xFF, 0, 0, door::ReadAccount, "Read error: MINVAULT.DAT!"},
      {"read: the record stays locked", true, shared, 0, 260, door::ReadAccount, "Read error: MINVAULT.DAT!"},
      {"write: no bank file", false, 0xFF, 0, 0, [] { door::WriteAccount(5); },
       "Unable to open: MINVAULT.DAT!"},
      {"write: the file is held in compatibility mode", true, compat, 0, 0, [] { door::WriteAccount(5); },
       "Unable to open: MINVAULT.DAT!"},
      {"write: the record stays locked", true, shared, 0, 260, [] { door::WriteAccount(5); },
       "Read error: MINVAULT.DAT!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(kBank);
    if (c.bank_exists) WriteBank({one_record});
    // Reads and rewrites are aimed at ALICE's record, the only one in the bank. The find cases do
    // not depend on this value.
    door::RecordIndex = 0;
    std::optional<ChildProcess> child;
    if (c.hold_mode != 0xFF) {
      child.emplace([&](ChildChannel& channel) {
        uint16_t handle = 0;
        if (dos::DosOpen(kBank, c.hold_mode, handle) != dos::kErrNone) return 1;
        if (c.lock_length != 0 && dos::DosLockRegion(handle, c.lock_offset, c.lock_length) != dos::kErrNone) return 2;
        channel.Send('H');
        channel.Receive();
        return dos::DosClose(handle) == dos::kErrNone ? 0 : 3;
      });
      ASSERT_EQ(child->Receive(), 'H');
    }
    const int64_t waited_before = clock_.ElapsedMs();
    ExpectEndWith(c.operation, c.message);
    if (c.hold_mode != 0xFF) {
      // The wait is exact on the test's clock: the door gives up at 60 s, neither sooner nor
      // later. Cases without a holder skip this check.
      EXPECT_EQ(clock_.ElapsedMs() - waited_before, 60000) << "the conflict was waited out first";
      child->Send('q');
      EXPECT_EQ(child->Wait(), 0);
    }
    if (c.bank_exists) {
      // A full byte comparison, made after the holder has gone, so a partial write or an added
      // record would show.
      EXPECT_EQ(BankBytes(), one_record) << "the bank file is left as it was";
    } else {
      EXPECT_FALSE(std::filesystem::exists(kBank)) << "no bank file is made";
    }
  }
}

TEST_F(BankTest, ABankFileThatCannotBeCreatedEndsTheDoor) {
  // The working directory vanishes: nothing can be created in it.
  const std::filesystem::path gone = scratch_.Dir() / "gone";
  std::filesystem::create_directory(gone);
  // The directory is entered first and removed afterwards, so the process stands in a place that
  // no longer exists. The first open finds no bank and the create that follows fails, which is the
  // message expected here.
  std::filesystem::current_path(gone);
  std::filesystem::remove(gone);
  ExpectEndWith(door::FindOrCreateAccount, "File Creation error: MINVAULT.DAT!");
  // Back to the scratch directory, since the relative bank path means nothing in a removed one.
  std::filesystem::current_path(scratch_.Dir());
}

}  // namespace
