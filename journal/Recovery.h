// Finishing or undoing the transactions of doors that were killed: a note in the
// bank's directory whose write lock is gone is read, and the move is judged by what
// the host could have seen. A door stages every host file's new bytes under a name
// its note records, marks the note, then renames each into place; the host reads the
// files only after the door has ended and may then apply, delete or rewrite them, so
// a staged name that is gone is the proof that its file was put in place, whatever
// the host did with it since. The move is kept when every file was put in place,
// undone (staged files removed, the bank given its change back) when none was, and
// finished (the rest put in place, then kept) when some were: a move the host may
// have acted on is never undone, one it cannot have seen is never kept. A file
// rewritten in place is judged by its bytes: its new bytes are the proof. Each is
// logged as a "recovered" line in minvault.log whose pairs run from before the
// transaction to after the recovery (a kept move whose own line the door wrote is not
// logged again). Callable from the door, the editor and command-line tools alike.
//
// Every rewrite of a bank record, recovery's own included, holds the record's
// writer's lock and first settles the orphaned notes on that record through its own
// handle (RecoverNotesOnRecord): a note is judged from the record as its killed door
// left it, never from one another writer has changed since.
//
// Which notes are trusted is NoteFiles.h's rule: a process acts on its own user's
// notes; root acts on another user's note only in a child with that user's identity
// that opens the bank and the host files itself, so a planted note steers no write
// its owner could not make. The bank is always the bank file beside the note, opened
// by the note's directory and checked to be the file of that name. Nobody waits on,
// or settles, another user's note while holding a record's lock: root settles those
// holding no lock of its own, and the child takes the record's.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/BankRecord.h"
#include "journal/Note.h"
#include "store/RecordFile.h"

namespace journal {

// The longest one rewrite waits for dying writers' notes, all of them together.
constexpr std::chrono::milliseconds kDyingWriterLimit{2000};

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
  kRefused,      // never acted on (failure says why): logged and set aside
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
  std::vector<std::string> unfinished;  // host files a finish could not put in place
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

// Record index of an open bank file whose writer's lock the caller holds: the held
// record of the door, the editor and recovery alike.
class HeldFileRecord final : public HeldRecord {
 public:
  HeldFileRecord(store::RecordFile& file, int64_t index) : file_(file), index_(index) {}
  bool Read(formats::RawBankRecord& raw) override { return file_.ReadWhole(index_, raw); }
  bool Write(const formats::RawBankRecord& raw) override { return file_.Write(index_, raw, true); }

 private:
  store::RecordFile& file_;
  int64_t index_;
};

// Decides and applies the recovery of a note whose owner is gone, found in bank_dir;
// the bank record is read and rewritten under its region lock. False when nothing is
// settled: the bank could not be reached, or a host file could not be put in place
// (named in done.unfinished); a later try takes up where this one stopped.
bool RecoverNote(const std::string& bank_dir, const Note& note, Recovered& done);

// Recovers every orphaned note in bank_dir (minvault-*.jnl whose write lock nobody
// holds), logs each in bank_dir/minvault.log and removes it. A live door's note is
// never touched, nor a set-aside note, nor (unless this process is root) another
// user's; a note never to be acted on is logged and set aside. A note that could not be settled stays for a later try; one whose
// recovery may have gone part way unseen, or that cannot be removed, is renamed to
// its set-aside name (or, failing that, emptied) so its move is never given back
// twice. Returns what became of each note file, in name order.
std::vector<Recovered> RecoverOrphanedNotes(const std::string& bank_dir);

// Recovers this user's orphaned notes in bank_dir that cover record `index`, read and
// rewritten through `record`, whose writer's lock the caller holds. Every rewrite of
// a record calls it first: a killed door left the record as its note describes, and
// no other write may land on it before the note is settled. Logged and put away as by
// RecoverOrphanedNotes. Waits for a dying writer of this user to let go of its note,
// at most kDyingWriterLimit in all; other users' notes are neither waited on nor taken.
// Every unmarked note on the record is judged (banked or not) by the record as it
// stands, and the judgement written on it, before any of them is settled.
std::vector<Recovered> RecoverNotesOnRecord(const std::string& bank_dir, int64_t index, HeldRecord& record);

// The word of an action in the log ("kept", "undone", "nothing").
std::string_view RecoveryActionName(RecoveryAction action);

}  // namespace journal
