// mvbank's check and recover on a bank in a scratch directory, read and written
// through the store as the doors do: the check names each wrong record and an
// orphaned note and exits with "found"; the recovery settles a planted note by what
// the BBS could have seen, removes it and logs it.
#include "mvbank/Commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "journal/Note.h"
#include "support/formats/BankRecords.h"
#include "support/journal/PlantedNotes.h"
#include "support/platform/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RecordString;
using testing_support::ScratchDir;

// What a command printed and how it ended.
struct Printed {
  int code = -1;
  std::string out;
  std::string err;
};

std::string ReadBack(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return text;
}

template <typename Command>
Printed Capture(Command command) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Printed run;
  run.code = command(out, err);
  run.out = ReadBack(out);
  run.err = ReadBack(err);
  return run;
}

class MvbankCommands : public ::testing::Test {
 protected:
  MvbankCommands() {
    settings_.bank_dir = scratch_.Path("");
    settings_.bank_dir.pop_back();  // no trailing slash, as the settings give it
    settings_.bank_path = scratch_.Path("minvault.dat");
    settings_.max_store = 100;
  }
  Printed Check() {
    return Capture([&](std::FILE* out, std::FILE* err) { return mvbank::RunCheck(settings_, out, err); });
  }
  Printed Recover() {
    return Capture([&](std::FILE* out, std::FILE* err) { return mvbank::RunRecover(settings_, out, err); });
  }
  int16_t Stored(int index) const {
    return testing_support::RecordAt(ScratchDir::Read(settings_.bank_path), index).TimeStored;
  }
  // A killed door's note: a withdrawal of 10 from 30 on record 1, doors.tmp from
  // "40" to "50"; nobody holds its lock.
  std::string PlantNote(journal::NoteStage stage) {
    const journal::Note note =
        testing_support::WithdrawalOfTen(settings_.bank_path, scratch_.Path("doors.tmp"), "0123456789ab");
    std::string marks;
    if (stage >= journal::NoteStage::kBanked) marks += "banked\n";
    if (stage >= journal::NoteStage::kStaged) marks += journal::StagedMarkText(note.files);
    if (stage == journal::NoteStage::kCommitted) marks += "committed\n";
    const std::string path = scratch_.Path("minvault-3-4242.jnl");
    ScratchDir::Write(path, journal::FormatNote(note) + marks);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    return path;
  }

  ScratchDir scratch_;
  mvbank::BankSettings settings_;
};

TEST_F(MvbankCommands, CheckNamesEachWrongRecordAndAnOrphanedNote) {
  ScratchDir::Write(settings_.bank_path, RecordString("JOHN SMITH", 1, 10) + RecordString("JANE CALLER", 2, 20) +
                                             RecordString("   ", 3, 5) + RecordString("MINUS", 4, -3) +
                                             RecordString("RICH", 5, 500) + RecordString("CUT", 6, 1).substr(0, 99));
  PlantNote(journal::NoteStage::kPrepared);
  const Printed run = Check();
  EXPECT_EQ(run.code, mvbank::kFound) << run.out << run.err;
  EXPECT_NE(run.out.find("5 records, 532 minutes in all"), std::string::npos) << run.out;
  for (const char* finding : {"record 3 \"   \" has an empty name", "record 4 \"MINUS\" has -3 minutes, below 0",
                              "has 500 minutes, above the maximum of 100",
                              "the file ends in a cut record of 99 bytes after record 5",
                              "orphaned note minvault-3-4242.jnl: node 3, record 2 \"JANE CALLER\", withdraw of 10 minutes",
                              "5 problems"}) {
    EXPECT_NE(run.out.find(finding), std::string::npos) << finding << "\n" << run.out;
  }
  EXPECT_TRUE(fs::exists(scratch_.Path("minvault-3-4242.jnl"))) << "a check changes nothing";
  EXPECT_EQ(Stored(1), 20);
}

TEST_F(MvbankCommands, CheckOfACleanBankSaysSoAndAMissingBankCannotBeRead) {
  const Printed missing = Check();
  EXPECT_EQ(missing.code, mvbank::kCannotRead);
  EXPECT_NE(missing.err.find("mvbank: no bank file " + settings_.bank_path), std::string::npos) << missing.err;

  ScratchDir::Write(settings_.bank_path, RecordString("JOHN SMITH", 1, 10) + RecordString("JANE CALLER", 2, 20));
  const Printed clean = Check();
  EXPECT_EQ(clean.code, mvbank::kClean) << clean.out;
  EXPECT_NE(clean.out.find("clean\n"), std::string::npos) << clean.out;
}

// The bank took the withdrawal before the door was killed (20 on disk). With no
// staged mark the BBS can have seen none of it, so it is undone; once committed the
// BBS may have acted on it, so it is kept.
TEST_F(MvbankCommands, RecoverSettlesAPlantedNoteByWhatTheBbsCouldHaveSeen) {
  struct Case {
    journal::NoteStage stage;
    int16_t balance_after;
    const char* said;
  };
  for (const Case& c : {Case{journal::NoteStage::kPrepared, 30, "undone: "},
                        Case{journal::NoteStage::kCommitted, 20, "kept: "}}) {
    SCOPED_TRACE(c.said);
    ScratchDir::Write(settings_.bank_path, RecordString("JOHN SMITH", 1, 10) + RecordString("JANE CALLER", 2, 20));
    ScratchDir::Write(scratch_.Path("doors.tmp"), c.stage == journal::NoteStage::kCommitted ? "50" : "40");
    fs::remove(scratch_.Path("minvault.log"));
    const std::string note = PlantNote(c.stage);

    const Printed run = Recover();
    EXPECT_EQ(run.code, mvbank::kClean) << run.out << run.err;
    EXPECT_NE(run.out.find("minvault-3-4242.jnl: " + std::string(c.said)), std::string::npos) << run.out;
    EXPECT_EQ(Stored(1), c.balance_after);
    EXPECT_EQ(Stored(0), 10) << "only the note's record is written";
    EXPECT_FALSE(fs::exists(note));
    const std::string log = ScratchDir::Read(scratch_.Path("minvault.log"));
    EXPECT_NE(log.find("recovered"), std::string::npos) << log;

    const Printed again = Recover();
    EXPECT_EQ(again.code, mvbank::kClean);
    EXPECT_NE(again.out.find("no orphaned notes"), std::string::npos) << again.out;
    EXPECT_EQ(Stored(1), c.balance_after) << "a second recovery gives nothing back twice";
  }
}

}  // namespace
