// The door's side of the transaction journal: its own note file beside the bank,
// the note made before each bank change, its marks, and the recovery of notes that
// killed doors left, at start-up and before each transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/Handback.h"
#include "door/TransactionLog.h"
#include "journal/Note.h"
#include "journal/Recovery.h"

namespace door {

// Recovers orphaned notes, then creates this door's note file. A bank directory
// where no note can be made is refused: the door would run without crash
// protection, so it ends with a fatal error on both screens and in the log.
void StartJournal();

// Recovers the notes of doors that ended since, and this door's own once it has left
// it to a recovery; BankRecord then holds the caller's balance as that recovery left it.
void RecoverOrphanedTransactions();

// Settles the orphaned notes on the caller's record (record_index in the bank),
// locked for its rewrite and read and written through `record`; true when one was
// settled (the record may have moved). The orphaned notes its listing found elsewhere
// are kept for RecoverNotesSeenElsewhere.
bool SettleNotesOnRecord(int32_t record_index, journal::HeldRecord& record);

// Recovers the orphaned notes the last SettleNotesOnRecord found on other records,
// without listing the directory again; called once the record's lock is gone. True
// when any was looked at (a record may have moved).
bool RecoverNotesSeenElsewhere();

// A move of `minutes` into the caller's time: the caller's record (its index and name)
// going from balance before to after, and the node time before it.
struct NotedMove {
  int16_t minutes = 0;
  int16_t before = 0;
  int16_t after = 0;
  int32_t record_index = 0;
  std::string name;
  int16_t node_time_before = 0;
};

// Writes the note of the move with the host files as planned, and starts beside the
// door's work (the files are staged meanwhile) its flush and then, once the note is on
// disk, write_bank (the bank record's write and flush; it runs only then). True when
// the note is written, or when the door keeps no journal (write_bank is not run then).
bool NoteTransaction(const NotedMove& move, const std::vector<BbsFileChange>& files,
                     std::function<bool()> write_bank = {});

// Waits for the note's flush and the bank write after it: true when the note is on
// disk (or no journal is kept). When the disk did not take the note, the bank is not
// written, the files staged for it are removed again and false is returned.
bool NoteOnDisk(const std::vector<BbsFileChange>& files);

// Appends a mark to the note; false when it could not be written (true without a
// journal).
bool MarkTransaction(journal::NoteStage stage);

// Marks, once the bank is written, that every host file's new bytes are staged (files
// as StageBbsFiles left them, each saying whether it is rewritten in place): the
// renames into place may begin.
bool MarkStaged(const std::vector<BbsFileChange>& files);

// Nothing pending any more. A move's log line, when given, is written first; for a
// move whose renames' directory flushes wait beside the next screen, it is written
// there, after them, so it stands for a move that is on disk. A line that could not
// be written is shown on the local screen once the door next waits for that work (the
// next transaction, a recovery, the door's end).
void ClearTransaction(std::optional<PendingLogLine> line = std::nullopt);

// A door that cannot finish or undo its transaction itself keeps its note: the lock
// goes and the file stays, so a recovery settles it as a killed door's. Called with
// the record's lock held, so no other write lands on the record before that. False
// when no transaction was pending.
bool LeaveTransactionToRecovery();

}  // namespace door
