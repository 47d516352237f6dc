// What mvbank says about transaction notes (see OrphanedNotes.h).
#include "mvbank/OrphanedNotes.h"

#include <cstdlib>

#include "platform/text/Cp437.h"

namespace mvbank {

namespace {

// Only exactly 1 takes the singular: 0 gives "0 minutes".
std::string Minutes(int32_t minutes) { return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes"); }

}  // namespace

std::string Printable(std::string_view bytes) { return platform::text::Cp437ToUtf8(bytes); }

std::string NoteName(const std::string& path) {
  // A path without a slash is taken whole; otherwise the name starts after the last one, so
  // "/a/b/note" gives "note".
  const size_t slash = path.find_last_of('/');
  return Printable(slash == std::string::npos ? path : path.substr(slash + 1));
}

std::string DescribeNote(const journal::Note& note) {
  // The signed change, worked out in 32 bits; the braces reject a balance type that would have to
  // be narrowed. A bank going 30 -> 20 gives -10, and abs below prints "10 minutes": the event's
  // word and the two balances show the direction.
  const int32_t move = int32_t{note.balance_after} - note.balance_before;
  return "node " + platform::text::Cp437ToUtf8(note.node) + ", record " +
         std::to_string(note.record_index + 1) + " \"" + platform::text::Cp437ToUtf8(note.name) + "\", " +
         platform::text::Cp437ToUtf8(note.event) + " of " + Minutes(std::abs(move)) + " (bank " +
         std::to_string(note.balance_before) + " -> " + std::to_string(note.balance_after) + ", node time " +
         std::to_string(note.node_time_before) + " -> " + std::to_string(note.node_time_after) + ")";
}

std::string DescribeRecovery(const journal::Recovered& done) {
  const std::string what = DescribeNote(done.note);
  // The balance after the recovery, which can differ from the note's own balance_after when the
  // change was undone.
  const std::string balance = std::to_string(done.bank_after);
  switch (done.action) {
    case journal::RecoveryAction::kKept:
      return "kept: " + what + "; its files were put in place for the host, the bank keeps " + balance;
    case journal::RecoveryAction::kUndone:
      // The bank stays as found when a dying door had given the change back itself.
      return "undone: " + what +
             (done.bank_before == done.bank_after
                  ? "; the bank holds " + balance
                  : "; the bank went from " + std::to_string(done.bank_before) + " back to " + balance) +
             ", nothing was put in place for the host";
    // Leaves the switch for the last return, which also gives the function a result for a value
    // outside the enum.
    case journal::RecoveryAction::kNothing:
      break;
  }
  return "nothing to do: " + what + "; the bank was never written";
}

}  // namespace mvbank
