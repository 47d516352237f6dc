// The door's side of the transaction journal: its own note file beside the bank,
// the note made before each bank change, its marks, and the recovery of notes that
// killed doors left, at start-up and before each transaction.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/Handback.h"
#include "journal/Note.h"
#include "journal/Recovery.h"

namespace door {

// Recovers orphaned notes, then creates this door's note file. A bank directory
// where no note can be made is refused: the door would run without crash
// protection, so it ends with a fatal error on both screens and in the log.
void StartJournal();

// Recovers the notes of doors that ended since (before each transaction).
void RecoverOrphanedTransactions();

// Settles the orphaned notes on the caller's record (record_index in the bank),
// locked for its rewrite and read and written through `record`; true when one was
// settled (the record may have moved).
bool SettleNotesOnRecord(int32_t record_index, journal::HeldRecord& record);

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

// Writes the note of the move with the host files as planned, and starts its flush
// beside the door's work (the files are staged meanwhile). True when the note is
// written, or when the door keeps no journal.
bool NoteTransaction(const NotedMove& move, const std::vector<BbsFileChange>& files);

// Waits for the note's flush: true when the note is on disk (or no journal is kept),
// so the bank may be written. When the disk did not take it, the files staged for
// it are removed again and false is returned.
bool NoteOnDisk(const std::vector<BbsFileChange>& files);

// Appends a mark to the note; false when it could not be written (true without a
// journal).
bool MarkTransaction(journal::NoteStage stage);

// Marks, once the bank is written, that every host file's new bytes are staged (files
// as StageBbsFiles left them, each saying whether it is rewritten in place): the
// renames into place may begin.
bool MarkStaged(const std::vector<BbsFileChange>& files);

// Nothing pending any more.
void ClearTransaction();

// A door that cannot finish or undo its transaction itself keeps its note: the lock
// goes and the file stays, so a recovery settles it as a killed door's. Called with
// the record's lock held, so no other write lands on the record before that. False
// when no transaction was pending.
bool LeaveTransactionToRecovery();

}  // namespace door
