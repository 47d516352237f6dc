// The journal on its own: a note survives its text form and a cut note counts for
// nothing; recovery keeps, finishes or undoes a note by whether each host file was put
// in place (its staged name gone, or for a file rewritten in place its bytes), undoes
// relative to another node's later change, never touches a note whose owner still
// runs, and never acts on a note it cannot trust.
#include "journal/Recovery.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "formats/BankRecord.h"
#include "store/BbsFile.h"
#include "journal/Note.h"
#include "journal/NoteFiles.h"
#include "platform/dos/FileReplace.h"
#include "platform/lock/FileLock.h"
#include "support/formats/BankRecords.h"
#include "support/journal/PlantedNotes.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A note file as a door leaves it: its owner's alone, whatever the umask.
void WriteNote(const fs::path& path, std::string_view text) {
  WriteAll(path, text);
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

constexpr const char* kDoorsTmpToken = "0123456789ab";
constexpr const char* kModUserToken = "ba9876543210";

class RecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/minvault-journal-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Two records; the caller's is the second.
  void MakeBank(int16_t stored) {
    std::string bank;
    for (const auto& [name, time] : {std::pair<const char*, int16_t>{"OTHER", 7}, {"JANE CALLER", stored}}) {
      formats::BankRecord record;
      record.Name = name;
      record.TimeStored = time;
      const formats::RawBankRecord raw = formats::EncodeBankRecord(record);
      bank.append(reinterpret_cast<const char*>(raw.data()), raw.size());
    }
    WriteAll(dir_ / "minvault.dat", bank);
  }
  int16_t Stored(int index = 1) const {
    return testing_support::RecordAt(ReadAll(dir_ / "minvault.dat"), index).TimeStored;
  }

  // A withdrawal of 10 from 30: doors.tmp goes from "40" to "50", MODUSER.DAT is new.
  journal::Note Withdrawal(journal::NoteStage stage) const {
    journal::Note note = testing_support::WithdrawalOfTen((dir_ / "minvault.dat").string(),
                                                          (dir_ / "doors.tmp").string(), kDoorsTmpToken);
    note.files.push_back({(dir_ / "MODUSER.DAT").string(), std::nullopt, "0\r\n+10", kModUserToken});
    note.stage = stage;
    return note;
  }

  // A killed door's note file: nobody holds its lock.
  void Plant(const std::string& name, const journal::Note& note) {
    std::string marks;
    if (note.stage == journal::NoteStage::kBanked) marks += "banked\n";
    if (note.stage >= journal::NoteStage::kStaged) marks += journal::StagedMarkText(note.files);
    if (note.stage == journal::NoteStage::kCommitted) marks += "committed\n";
    WriteNote(dir_ / name, journal::FormatNote(note) + marks);
  }
  fs::path Staged(const char* file, const char* token) const {
    return platform::dos::StagedPath((dir_ / file).string(), token);
  }

  fs::path dir_;
};

// The caller's record as a writer holding its lock reads and rewrites it.
class FileRecord final : public journal::HeldRecord {
 public:
  FileRecord(const fs::path& bank, int index) : fd_(::open(bank.c_str(), O_RDWR)), index_(index) {}
  ~FileRecord() { ::close(fd_); }
  bool Read(formats::RawBankRecord& raw) override {
    return ::pread(fd_, raw.data(), raw.size(), Offset()) == static_cast<ssize_t>(raw.size());
  }
  bool Write(const formats::RawBankRecord& raw) override {
    return ::pwrite(fd_, raw.data(), raw.size(), Offset()) == static_cast<ssize_t>(raw.size());
  }
  // Another door's own change, written after the notes are settled.
  void Change(int16_t minutes) {
    formats::RawBankRecord raw{};
    ASSERT_TRUE(Read(raw));
    formats::EncodeTimeStored(raw, static_cast<int16_t>(formats::DecodeBankRecord(raw).TimeStored + minutes));
    ASSERT_TRUE(Write(raw));
  }

 private:
  off_t Offset() const { return static_cast<off_t>(index_) * formats::kBankRecordSize; }
  int fd_;
  int index_;
};

TEST_F(RecoveryTest, NoteTextRoundTripsAndACutNoteCountsForNothing) {
  journal::Note note = Withdrawal(journal::NoteStage::kPrepared);
  note.files[0].after = std::string("5\0\n:0", 5);  // any bytes
  const std::string text = journal::FormatNote(note);
  const auto back = journal::ParseNote(text + std::string(journal::MarkText(journal::NoteStage::kBanked)));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->stage, journal::NoteStage::kBanked);
  EXPECT_EQ(back->name, note.name);
  EXPECT_EQ(back->bank_host_path, note.bank_host_path);
  EXPECT_EQ(back->balance_after, 20);
  ASSERT_EQ(back->files.size(), 2u);
  EXPECT_EQ(back->files[0].after, note.files[0].after);
  EXPECT_FALSE(back->files[1].before);

  EXPECT_FALSE(journal::ParseNote(""));
  EXPECT_FALSE(journal::ParseNote(text.substr(0, text.size() - 4))) << "cut before its end line";
  const auto half_mark = journal::ParseNote(text + "commit");
  ASSERT_TRUE(half_mark);
  EXPECT_EQ(half_mark->stage, journal::NoteStage::kPrepared) << "a cut mark is no mark";
}

// Where the door was killed, what the host did with its files since, and what
// recovery leaves. The host reads after the door ends and may apply and delete a file
// or write it anew for the next call: only the staged names tell what was put in place.
TEST_F(RecoveryTest, KeptFinishedOrUndoneByWhatWasPutInPlace) {
  constexpr const char* kGone = nullptr;  // the host deleted the file
  struct Case {
    const char* name;
    journal::NoteStage stage;
    bool doors_in_place;       // doors.tmp is rewritten in place (it has a second name)
    int16_t bank;              // the record when recovery runs
    bool doors_staged;         // doors.tmp's staged name is still there
    bool moduser_staged;       // MODUSER.DAT's staged name is still there
    const char* doors_tmp;     // doors.tmp when recovery runs
    const char* moduser;       // MODUSER.DAT when recovery runs
    journal::RecoveryAction action;
    int16_t bank_after;
    const char* doors_tmp_after;
    const char* moduser_after;
  } cases[] = {
      {"note only", journal::NoteStage::kPrepared, false, 30, false, false, "40", kGone,
       journal::RecoveryAction::kNothing, 30, "40", kGone},
      {"staged, bank not written", journal::NoteStage::kPrepared, false, 30, true, true, "40", kGone,
       journal::RecoveryAction::kNothing, 30, "40", kGone},
      {"bank written, not marked", journal::NoteStage::kPrepared, false, 20, true, true, "40", kGone,
       journal::RecoveryAction::kUndone, 30, "40", kGone},
      {"killed while staging", journal::NoteStage::kBanked, false, 20, true, false, "40", kGone,
       journal::RecoveryAction::kUndone, 30, "40", kGone},
      {"staged, nothing renamed", journal::NoteStage::kStaged, false, 20, true, true, "40", kGone,
       journal::RecoveryAction::kUndone, 30, "40", kGone},
      // doors.tmp went in place and the wrapper wrote a fresh one for the next call.
      {"one renamed, the host rewrote it", journal::NoteStage::kStaged, false, 20, false, true, "77", kGone,
       journal::RecoveryAction::kKept, 20, "77", "0\r\n+10"},
      // Both went in place; the host applied and deleted MODUSER.DAT, rewrote doors.tmp.
      {"all renamed, the host consumed them", journal::NoteStage::kStaged, false, 20, false, false, "77", kGone,
       journal::RecoveryAction::kKept, 20, "77", kGone},
      {"committed", journal::NoteStage::kCommitted, false, 20, false, false, "50", kGone,
       journal::RecoveryAction::kKept, 20, "50", kGone},
      // Another node took 5 more after the kill: the undo gives back 10 of what is there.
      {"undone after another move", journal::NoteStage::kBanked, false, 15, false, false, "40", kGone,
       journal::RecoveryAction::kUndone, 25, "40", kGone},
      // A file rewritten in place proves its write by holding its new bytes.
      {"in place, new bytes", journal::NoteStage::kStaged, true, 20, false, true, "50", kGone,
       journal::RecoveryAction::kKept, 20, "50", "0\r\n+10"},
      {"in place, old bytes", journal::NoteStage::kStaged, true, 20, false, true, "40", kGone,
       journal::RecoveryAction::kUndone, 30, "40", kGone},
      // Neither: the host rewrote it or the write was cut; it may have been seen.
      {"in place, other bytes", journal::NoteStage::kStaged, true, 20, false, true, "77", kGone,
       journal::RecoveryAction::kKept, 20, "77", "0\r\n+10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeBank(c.bank);
    WriteAll(dir_ / "doors.tmp", c.doors_tmp);
    fs::remove(dir_ / "MODUSER.DAT");
    if (c.moduser) WriteAll(dir_ / "MODUSER.DAT", c.moduser);
    fs::remove(Staged("doors.tmp", kDoorsTmpToken));
    fs::remove(Staged("MODUSER.DAT", kModUserToken));
    if (c.doors_staged) WriteAll(Staged("doors.tmp", kDoorsTmpToken), "50");
    if (c.moduser_staged) WriteAll(Staged("MODUSER.DAT", kModUserToken), "0\r\n+10");
    journal::Note note = Withdrawal(c.stage);
    note.files[0].in_place = c.doors_in_place;
    journal::Recovered done;
    ASSERT_TRUE(journal::RecoverNote(dir_.string(), note, done));
    EXPECT_EQ(done.action, c.action);
    EXPECT_EQ(Stored(), c.bank_after);
    EXPECT_EQ(Stored(0), 7) << "the other record is untouched";
    EXPECT_EQ(ReadAll(dir_ / "doors.tmp"), c.doors_tmp_after);
    EXPECT_EQ(fs::exists(dir_ / "MODUSER.DAT"), c.moduser_after != nullptr);
    if (c.moduser_after) {
      EXPECT_EQ(ReadAll(dir_ / "MODUSER.DAT"), c.moduser_after);
    }
    EXPECT_FALSE(fs::exists(Staged("doors.tmp", kDoorsTmpToken))) << "nothing staged is left behind";
    EXPECT_FALSE(fs::exists(Staged("MODUSER.DAT", kModUserToken)));
  }
}

TEST_F(RecoveryTest, OnlyOrphanedNotesAreRecoveredAndLogged) {
  MakeBank(20);
  WriteAll(dir_ / "doors.tmp", "40");
  const std::string text = journal::FormatNote(Withdrawal(journal::NoteStage::kPrepared)) + "banked\n";
  WriteAll(Staged("doors.tmp", kDoorsTmpToken), "50");

  // A live door's note, with the same pending move in it: never taken over.
  journal::OwnNote live;
  ASSERT_TRUE(live.Create(dir_.string(), "3"));
  ASSERT_TRUE(live.Write(Withdrawal(journal::NoteStage::kPrepared)));
  ASSERT_TRUE(live.Mark(journal::NoteStage::kBanked));
  // A killed door's note: nobody holds its write lock. A reader's lock (anyone who
  // can read the note may take one) does not make it look live.
  WriteNote(dir_ / "minvault-4-99999.jnl", text);
  const int reader = ::open((dir_ / "minvault-4-99999.jnl").c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(platform::lock::LockRange(reader, platform::lock::LockRuleFor(reader), 0, 0,
                                      platform::lock::LockMode::kShared, platform::lock::LockWait::kTry),
            0);
  std::string error;
  const auto found = journal::FindOrphanedNotes(dir_.string(), error);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->size(), 1u) << "the reader's lock makes no live door; the live door's note is left out";
  ::close(reader);
  // An empty note of a killed door that had nothing pending.
  WriteNote(dir_ / "minvault-5-99998.jnl", "");

  const std::vector<journal::Recovered> recovered = journal::RecoverOrphanedNotes(dir_.string());
  ASSERT_EQ(recovered.size(), 2u) << "each note file's outcome, the live door's left out";
  EXPECT_EQ(recovered[0].note_path, (dir_ / "minvault-4-99999.jnl").string());
  EXPECT_EQ(recovered[0].outcome, journal::NoteOutcome::kRecovered);
  EXPECT_EQ(recovered[0].action, journal::RecoveryAction::kUndone);
  EXPECT_EQ(recovered[1].note_path, (dir_ / "minvault-5-99998.jnl").string());
  EXPECT_EQ(recovered[1].outcome, journal::NoteOutcome::kHeldNothing);
  EXPECT_EQ(Stored(), 30) << "undone once, not once per note";
  EXPECT_TRUE(fs::exists(live.path()));
  EXPECT_FALSE(fs::exists(dir_ / "minvault-4-99999.jnl"));
  EXPECT_FALSE(fs::exists(dir_ / "minvault-5-99998.jnl"));
  EXPECT_FALSE(fs::exists(Staged("doors.tmp", kDoorsTmpToken)));

  const std::string log = ReadAll(dir_ / "minvault.log");
  EXPECT_NE(log.find(" node=3 user=\"JANE CALLER\" event=recovered amount=10 bank=30->30 nodetime=40->40"
                     " handback=undone:withdraw\n"),
            std::string::npos)
      << log;

  live.Remove();
  EXPECT_FALSE(fs::exists(dir_ / ("minvault-3-" + std::to_string(::getpid()) + ".jnl")));
}

// A door killed after its bank write and before its mark, then another door's
// rewrite of the same record: settled first through the rewriter's handle, the note
// is judged from the record as the killed door left it, and the two moves add up.
TEST_F(RecoveryTest, ARewriteSettlesTheNotesOnItsRecordFirst) {
  struct Case {
    const char* name;
    int16_t bank;                    // the record when the other door takes its lock
    std::vector<journal::Note> notes;  // planted in name order
    int16_t settled;                 // the record once the notes are settled
  };
  journal::Note unmarked = Withdrawal(journal::NoteStage::kPrepared);
  // A door that withdrew 10 and was killed after its banked mark, and one that noted 5
  // more from the 20 it found and was killed before its bank write.
  journal::Note banked = Withdrawal(journal::NoteStage::kBanked);
  journal::Note not_written = Withdrawal(journal::NoteStage::kPrepared);
  not_written.balance_before = 20;
  not_written.balance_after = 15;
  not_written.node_time_after = 45;
  const Case cases[] = {
      {"written, not marked", 20, {unmarked}, 30},
      {"not written", 30, {unmarked}, 30},
      // The unmarked note is judged before the other note's undo moves the record.
      {"an unmarked note beside a banked one", 20, {banked, not_written}, 30},
      // A door whose mark failed left its banked move unmarked, and the next door's
      // move was killed before its bank write: both are judged before either is settled.
      {"two unmarked notes, the first banked", 20, {unmarked, not_written}, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeBank(c.bank);
    WriteAll(dir_ / "doors.tmp", "40");
    fs::remove(dir_ / "MODUSER.DAT");
    for (std::size_t i = 0; i < c.notes.size(); ++i) Plant("minvault-" + std::to_string(4 + i) + "-1.jnl", c.notes[i]);

    FileRecord record(dir_ / "minvault.dat", 1);
    const std::vector<journal::Recovered> settled = journal::RecoverNotesOnRecord(dir_.string(), 1, record);
    EXPECT_EQ(settled.size(), c.notes.size());
    EXPECT_EQ(Stored(), c.settled);
    record.Change(-5);
    EXPECT_TRUE(journal::RecoverOrphanedNotes(dir_.string()).empty()) << "nothing left to judge later";
    EXPECT_EQ(Stored(), c.settled - 5);
    EXPECT_EQ(ReadAll(dir_ / "doors.tmp"), "40");
  }
  // A note on another record is not this rewrite's to settle.
  MakeBank(20);
  Plant("minvault-4-1.jnl", unmarked);
  FileRecord other(dir_ / "minvault.dat", 0);
  EXPECT_TRUE(journal::RecoverNotesOnRecord(dir_.string(), 0, other).empty());
  EXPECT_TRUE(fs::exists(dir_ / "minvault-4-1.jnl"));
}

// A recovery killed midway leaves its marks on the note: the next one finishes the
// undo once and logs the move once.
TEST_F(RecoveryTest, ARecoveryKilledMidwayIsFinishedOnce) {
  struct Case {
    const char* name;
    const char* marks;  // after the note's end
    int16_t bank;       // the record when the next recovery runs
    bool logged;        // a recovered line is written now
  } cases[] = {
      {"killed before its mark", "banked\n", 20, true},
      {"killed after its mark, before the bank's undo", "banked\nreverting 20\n", 20, true},
      {"killed after the bank's undo", "banked\nreverting 20\n", 30, true},
      // The door was killed before its banked mark; the recovery judged the record.
      {"killed after the bank's undo of an unmarked note", "reverting 20\n", 30, true},
      {"killed after its log line", "banked\nreverting 20\nlogged\n", 30, false},
      {"its mark cut short by the kill", "banked\nrevert", 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeBank(c.bank);
    WriteAll(dir_ / "doors.tmp", "40");
    fs::remove(dir_ / "minvault.log");
    WriteNote(dir_ / "minvault-4-1.jnl", journal::FormatNote(Withdrawal(journal::NoteStage::kBanked)) + c.marks);
    const std::vector<journal::Recovered> recovered = journal::RecoverOrphanedNotes(dir_.string());
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0].outcome, journal::NoteOutcome::kRecovered);
    EXPECT_EQ(recovered[0].action, journal::RecoveryAction::kUndone);
    EXPECT_EQ(Stored(), 30) << "given back once";
    EXPECT_FALSE(fs::exists(dir_ / "minvault-4-1.jnl"));
    EXPECT_EQ(fs::exists(dir_ / "minvault.log"), c.logged);
  }
}

// A recovery's marks land where the note is read: at the end of a note a door of the
// previous version wrote, and after the text of one written in place (before its NULs),
// over the tail of a mark a power loss cut there. The next recovery finishes the undo
// once and logs nothing again.
TEST_F(RecoveryTest, ARecoverysMarksAreReadBackOnEveryFormOfNote) {
  const journal::Note note = Withdrawal(journal::NoteStage::kPrepared);
  const std::string text = journal::FormatNote(note);
  struct Case {
    const char* name;
    bool in_place;
    std::string stale;  // written after the note's text, NULs before it
    std::size_t stale_at;
  } cases[] = {
      {"version 2", false, "", 0},
      {"in place", true, "", 0},
      // "judged unbanked\n" whose first sector a power loss lost.
      {"in place, after a torn mark", true, "ged unbanked\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeBank(30);  // the undo was written before the recovery was killed
    WriteAll(dir_ / "doors.tmp", "40");
    fs::remove(dir_ / "minvault.log");
    fs::path path = dir_ / "minvault-4-1.jnl";
    if (c.in_place) {
      journal::OwnNote killed;
      ASSERT_TRUE(killed.Create(dir_.string(), "4"));
      ASSERT_TRUE(killed.Write(note));
      ASSERT_TRUE(killed.Flush());
      path = killed.path();
      killed.Release();
    } else {
      WriteNote(path, testing_support::AsVersion2(text));
    }
    {
      const int fd = ::open(path.c_str(), O_RDWR);
      ASSERT_GE(fd, 0);
      if (!c.stale.empty()) {
        ASSERT_EQ(::pwrite(fd, c.stale.data(), c.stale.size(), static_cast<off_t>(text.size() + c.stale_at)),
                  static_cast<ssize_t>(c.stale.size()));
      }
      EXPECT_TRUE(journal::AppendMarkToNoteFile(fd, journal::RevertingMarkText(20)));
      EXPECT_TRUE(journal::AppendMarkToNoteFile(fd, journal::LoggedMarkText()));
      ::close(fd);
    }
    const std::string bytes = ReadAll(path);
    if (!c.in_place) {
      EXPECT_EQ(bytes, testing_support::AsVersion2(text) + "reverting 20\nlogged\n") << "appended at its end";
    }
    std::string problem;
    EXPECT_FALSE(journal::NoteIsMalformed(bytes, problem)) << problem;
    const std::optional<journal::Note> back = journal::ParseNote(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->reverting_from, std::optional<int16_t>(20));
    EXPECT_TRUE(back->logged);

    const std::vector<journal::Recovered> recovered = journal::RecoverOrphanedNotes(dir_.string());
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0].action, journal::RecoveryAction::kUndone);
    EXPECT_EQ(Stored(), 30) << "given back once";
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(dir_ / "minvault.log")) << "logged once, before";
  }
}

// A kept move is logged unless the door's own line came after its note: the same
// move made earlier, with the same figures, is another move.
TEST_F(RecoveryTest, AKeptMoveIsLoggedUnlessItsOwnLineFollowsItsNote) {
  const std::string earlier =
      "2026-12-22 10:00:00 node=3 user=\"JANE CALLER\" event=withdraw amount=10 bank=30->20 nodetime=40->50\n";
  for (const bool own_line : {false, true}) {
    SCOPED_TRACE(own_line ? "its own line follows the note" : "only an earlier line like it");
    MakeBank(20);
    WriteAll(dir_ / "doors.tmp", "50");
    WriteAll(dir_ / "minvault.log", earlier + (own_line ? earlier : ""));
    journal::Note note = Withdrawal(journal::NoteStage::kCommitted);
    note.files.pop_back();
    note.log_offset = static_cast<int64_t>(earlier.size());
    Plant("minvault-4-1.jnl", note);
    const std::vector<journal::Recovered> recovered = journal::RecoverOrphanedNotes(dir_.string());
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0].action, journal::RecoveryAction::kKept);
    const std::string log = ReadAll(dir_ / "minvault.log");
    EXPECT_EQ(log.find("event=recovered") != std::string::npos, !own_line) << log;
  }
}

// A killed writer loses the record's lock a moment before its note's: the rewrite
// that takes the record then waits for the note, which it must judge first.
TEST_F(RecoveryTest, ARewriteWaitsForAKilledWritersNote) {
  MakeBank(20);  // the killed door's write reached the bank
  WriteAll(dir_ / "doors.tmp", "40");
  // The dying door's note under its write lock (an open file description of its own,
  // as another process's would be).
  const fs::path path = dir_ / "minvault-3-1.jnl";
  WriteNote(path, journal::FormatNote(Withdrawal(journal::NoteStage::kPrepared)));
  const int dying = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(dying, 0);
  ASSERT_EQ(platform::lock::LockRange(dying, platform::lock::LockRuleFor(dying), 0, 0,
                                      platform::lock::LockMode::kExclusive, platform::lock::LockWait::kTry),
            0);
  std::thread killed([dying] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::close(dying);
  });
  FileRecord record(dir_ / "minvault.dat", 1);
  const std::vector<journal::Recovered> settled = journal::RecoverNotesOnRecord(dir_.string(), 1, record);
  killed.join();
  ASSERT_EQ(settled.size(), 1u);
  EXPECT_EQ(settled[0].action, journal::RecoveryAction::kUndone);
  EXPECT_EQ(Stored(), 30);
}

// A note that anyone but its owner could write, that has a second name, that is a
// link, a fifo or far too large, or whose fields are not as a door writes them, is
// never acted on: reported as refused, logged once (escaped) and set aside, and
// nothing it names is written.
TEST_F(RecoveryTest, ANoteThatCannotBeTrustedIsReportedAndNeverActedOn) {
  const std::string sound = journal::FormatNote(Withdrawal(journal::NoteStage::kBanked)) + "banked\n";
  const auto with = [&](std::string_view from, std::string_view to) { return testing_support::EditedNote(sound, from, to); };
  const fs::path elsewhere = dir_ / "elsewhere";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
  } cases[] = {
      {"group-writable", [&](const fs::path& at) {
         WriteNote(at, sound);
         fs::permissions(at, fs::perms::group_write, fs::perm_options::add);
       }},
      {"a second name", [&](const fs::path& at) {
         WriteNote(elsewhere / "note", sound);
         fs::create_hard_link(elsewhere / "note", at);
       }},
      {"a symbolic link", [&](const fs::path& at) {
         WriteNote(elsewhere / "note", sound);
         fs::create_symlink(elsewhere / "note", at);
       }},
      {"a fifo", [&](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      // Sparse: never read, so no process stalls on it or runs out of memory.
      {"larger than a note", [&](const fs::path& at) {
         WriteNote(at, sound);
         fs::resize_file(at, uint64_t{8} << 30);
       }},
      {"an event no door writes", [&](const fs::path& at) { WriteNote(at, with("event=withdraw", "event=steal")); }},
      {"a node with a forged line", [&](const fs::path& at) {
         WriteNote(at, with("node=33", "node=330a6576656e743d"));
       }},
      {"an index beyond any bank", [&](const fs::path& at) {
         WriteNote(at, with("index=1", "index=9223372036854775807"));
       }},
      {"a balance below 0", [&](const fs::path& at) { WriteNote(at, with("balance=30:20", "balance=-30:-40")); }},
      {"a mark no process writes", [&](const fs::path& at) { WriteNote(at, sound + "committed please\n"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeBank(20);
    WriteAll(dir_ / "doors.tmp", "50");
    fs::remove_all(elsewhere);
    fs::create_directory(elsewhere);
    fs::remove(dir_ / "minvault.log");
    const fs::path note = dir_ / "minvault-4-1.jnl";
    c.plant(note);

    std::string error;
    const auto found = journal::FindOrphanedNotes(dir_.string(), error);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u) << "check sees it";
    EXPECT_FALSE((*found)[0].refused.empty());

    const std::vector<journal::Recovered> recovered = journal::RecoverOrphanedNotes(dir_.string());
    ASSERT_EQ(recovered.size(), 1u) << "never passed over in silence";
    EXPECT_EQ(recovered[0].outcome, journal::NoteOutcome::kRefused);
    EXPECT_EQ(Stored(), 20) << "nothing it names is written";
    EXPECT_EQ(ReadAll(dir_ / "doors.tmp"), "50");
    EXPECT_FALSE(fs::exists(fs::symlink_status(note))) << "set aside";
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir_ / "minvault-4-1.jnl.failed")));
    const std::string log = ReadAll(dir_ / "minvault.log");
    EXPECT_NE(log.find(" node=journal user=\"minvault-4-1.jnl\" event=refused amount=0 bank=0->0 nodetime=- "
                       "message=\""),
              std::string::npos)
        << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << "one whole line: " << log;
    EXPECT_TRUE(journal::RecoverOrphanedNotes(dir_.string()).empty()) << "logged once";
    const auto still = journal::FindOrphanedNotes(dir_.string(), error);
    ASSERT_TRUE(still);
    ASSERT_EQ(still->size(), 1u) << "check goes on reporting it";
    EXPECT_TRUE((*still)[0].failed);
    fs::remove(dir_ / "minvault-4-1.jnl.failed");
  }
}

// Where the file system has no open-file-description locks the journal keeps classic
// ones: another process sees the note live, and the door's own process, whose lock
// would not show to it, never looks at its own note.
TEST_F(RecoveryTest, UnderClassicLocksTheNoteIsLiveToOthersAndLeftAloneByItsOwnProcess) {
  platform::lock::ForceClassicLocks(true);
  MakeBank(20);
  journal::OwnNote note;
  ASSERT_TRUE(note.Create(dir_.string(), "3"));
  ASSERT_TRUE(note.Write(Withdrawal(journal::NoteStage::kPrepared)));
  ASSERT_TRUE(note.Mark(journal::NoteStage::kBanked));
  EXPECT_TRUE(journal::RecoverOrphanedNotes(dir_.string()).empty());
  EXPECT_EQ(Stored(), 20);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string error;
    const auto found = journal::FindOrphanedNotes(dir_.string(), error);
    ::_exit(found && found->empty() && journal::RecoverOrphanedNotes(dir_.string()).empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process sees the note live";
  EXPECT_EQ(Stored(), 20);
  note.Release();  // as a killed door's
  platform::lock::ForceClassicLocks(false);
  const std::vector<journal::Recovered> recovered = journal::RecoverOrphanedNotes(dir_.string());
  ASSERT_EQ(recovered.size(), 1u);
  EXPECT_EQ(recovered[0].action, journal::RecoveryAction::kUndone);
  EXPECT_EQ(Stored(), 30);
}

// Root rewriting a record past another user's unmarked note (settled later by a child
// as its owner, holding no lock of root's) first judges it from the record as the
// killed door left it: the rewrite cannot make a move that never reached the bank look
// banked.
TEST_F(RecoveryTest, RootJudgesAnotherUsersUnmarkedNoteBeforeItsRewrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  constexpr uid_t kNobody = 65534;
  for (const bool reached : {false, true}) {
    SCOPED_TRACE(reached ? "the killed door's write reached the bank" : "killed before its bank write");
    MakeBank(reached ? 20 : 30);
    ASSERT_EQ(::chmod(dir_.c_str(), 01777), 0);  // the owner made its note here
    ASSERT_EQ(::chmod((dir_ / "minvault.dat").c_str(), 0666), 0);
    Plant("minvault-4-1.jnl", Withdrawal(journal::NoteStage::kPrepared));
    ASSERT_EQ(::chown((dir_ / "minvault-4-1.jnl").c_str(), kNobody, kNobody), 0);
    {
      FileRecord record(dir_ / "minvault.dat", 1);
      EXPECT_TRUE(journal::RecoverNotesOnRecord(dir_.string(), 1, record).empty()) << "not settled under root's lock";
      record.Change(-5);  // root's own move
    }
    const std::vector<journal::Recovered> recovered = journal::RecoverOrphanedNotes(dir_.string());
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0].outcome, journal::NoteOutcome::kRecovered) << recovered[0].failure;
    EXPECT_EQ(recovered[0].action, reached ? journal::RecoveryAction::kUndone : journal::RecoveryAction::kNothing);
    EXPECT_EQ(Stored(), 25) << "root's 5 taken, the killed door's move given back only if it was made";
  }
}

// A note is made 0600 whatever the umask.
TEST_F(RecoveryTest, ANoteIsItsOwnersAloneWhateverTheUmask) {
  const mode_t old = ::umask(0);
  journal::OwnNote note;
  const bool created = note.Create(dir_.string(), "3");
  ::umask(old);
  ASSERT_TRUE(created);
  struct stat info {};
  ASSERT_EQ(::stat(note.path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

}  // namespace
