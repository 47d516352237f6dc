// Finishing or undoing the transactions of doors that were killed: a note in the
// bank's directory whose lock is gone is read, the bank record and the host files are
// compared with its before and after, and the transaction is kept (every host file
// was rewritten: the host has been told) or undone (the host files get their old
// bytes and the bank its change back). Each is logged as a "recovered" line in
// minvault.log whose pairs run from before the transaction to after the recovery
// (a kept move whose own line the door wrote is not logged again). Callable from the
// door, the editor and command-line tools alike.
//
// Every rewrite of a bank record, recovery's own included, holds the record's
// writer's lock and first settles the orphaned notes on that record through its own
// handle (RecoverNotesOnRecord): a note is judged from the record as its killed door
// left it, never from one another writer has changed since.
//
// Which notes are trusted is NoteFiles.h's rule: a process acts on its own user's
// notes; root acts on another user's note only in a child with that user's identity,
// so a planted note steers no write its owner could not make.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/BankRecord.h"
#include "journal/Note.h"

namespace journal {

enum class RecoveryAction {
  kNothing,  // the bank was never written; the note is dropped
  kKept,     // the host was told: the transaction stands (its log line is written)
  kUndone,   // the host was not told: bank and host files are as before it
};

// What became of one note file.
enum class NoteOutcome {
  kRecovered,    // recovered (action says how) and removed
  kHeldNothing,  // empty or cut before its end: removed
  kFailed,       // not recovered, or not removed: failure says why and where the note is
  kNotOwned,     // another user's note and this process is not root: left alone
};

struct Recovered {
  std::string note_path;
  NoteOutcome outcome = NoteOutcome::kRecovered;
  bool has_note = false;  // note was read from the file
  bool acted = false;     // the recovery ran: action and the balances tell what it did
  Note note;
  RecoveryAction action = RecoveryAction::kNothing;
  int16_t bank_before = 0;  // the record's balance found, and the one left
  int16_t bank_after = 0;
  std::vector<std::string> unrestored;  // host files an undo could not put back
  uid_t owner = 0;                      // the note file's owner
  std::string failure;                  // kFailed: what went wrong and where the note is now
};

// A bank record whose writer's lock the caller holds, read and rewritten through the
// caller's own handle (a second handle of the same process would meet the lock).
class HeldRecord {
 public:
  // The record's 260 bytes; false when they cannot be read whole.
  virtual bool Read(formats::RawBankRecord& raw) = 0;
  // The record written and flushed; false when either failed.
  virtual bool Write(const formats::RawBankRecord& raw) = 0;

 protected:
  ~HeldRecord() = default;
};

// Decides and applies the recovery of a note whose owner is gone; the bank record is
// read and rewritten under its region lock. An undo puts the host files back first
// and gives the bank its change only once all are back. False when nothing is
// settled: the bank could not be reached, or a host file could not be put back (named
// in done.unrestored); the note is then kept for a later try, which takes up where
// this one stopped.
bool RecoverNote(const Note& note, Recovered& done);

// Recovers every orphaned note in bank_dir (minvault-*.jnl whose lock nobody holds),
// logs each in bank_dir/minvault.log and removes it. A live door's note is never
// touched, nor a link, a set-aside note, or (unless this process is root) another
// user's. A note that could not be settled stays for a later try; one whose
// recovery may have gone part way unseen, or that cannot be removed, is renamed to
// its set-aside name (or, failing that, emptied) so its move is never given back
// twice. Returns what became of each note file, in name order.
std::vector<Recovered> RecoverOrphanedNotes(const std::string& bank_dir);

// Recovers the orphaned notes in bank_dir that cover record `index`, read and
// rewritten through `record`, whose writer's lock the caller holds. Every rewrite of
// a record calls it first: a killed door left the record as its note describes, and
// no other write may land on it before the note is settled. Logged and put away as by
// RecoverOrphanedNotes.
std::vector<Recovered> RecoverNotesOnRecord(const std::string& bank_dir, int64_t index, HeldRecord& record);

// The word of an action in the log ("kept", "undone", "nothing").
std::string_view RecoveryActionName(RecoveryAction action);

}  // namespace journal
