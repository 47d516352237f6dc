// Finishing or undoing the transactions of doors that were killed: a note in the
// bank's directory whose lock is gone is read, the bank record and the host files are
// compared with its before and after, and the transaction is kept (every host file
// was rewritten: the host has been told) or undone (the bank gets its change back and
// the host files their old bytes). Each is logged as a "recovered" line in
// minvault.log whose pairs run from before the transaction to after the recovery
// (a kept move whose own line the door wrote is not logged again). Callable from the
// door, the editor and command-line tools alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "journal/Note.h"

namespace journal {

enum class RecoveryAction {
  kNothing,  // the bank was never written; the note is dropped
  kKept,     // the host was told: the transaction stands (its log line is written)
  kUndone,   // the host was not told: bank and host files are as before it
};

struct Recovered {
  std::string note_path;
  Note note;
  RecoveryAction action = RecoveryAction::kNothing;
  int16_t bank_before = 0;  // the record's balance found, and the one left
  int16_t bank_after = 0;
};

// What one note needs: the bank record's balance now and a way to change it.
// Decides and applies the recovery of a note whose owner is gone; the bank record is
// read and rewritten under its region lock. False only when the bank could not be
// reached (the note is then kept for a later try).
bool RecoverNote(const Note& note, Recovered& done);

// Recovers every orphaned note in bank_dir (minvault-*.jnl whose lock nobody holds),
// logs each in bank_dir/minvault.log and removes it. A live door's note is never
// touched. Returns what was done, in no particular order.
std::vector<Recovered> RecoverOrphanedNotes(const std::string& bank_dir);

// The word of an action in the log ("kept", "undone", "nothing").
std::string_view RecoveryActionName(RecoveryAction action);

}  // namespace journal
