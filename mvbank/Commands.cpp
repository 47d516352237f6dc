// The check and the recovery of the bank (see Commands.h).
#include "mvbank/Commands.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "journal/NoteFiles.h"
#include "journal/Recovery.h"
#include "mvbank/OrphanedNotes.h"

namespace mvbank {

namespace {

// Returns the exit code for a bank that could not be read, so a caller can print the cause and
// leave in one return statement.
int Fail(std::FILE* err, const std::string& error) {
  std::fprintf(err, "mvbank: %s\n", error.c_str());
  return kCannotRead;
}

// Prints the summary that both commands share. The cast makes the total match %lld whatever
// integer type the report keeps it in.
void PrintTotals(std::FILE* out, const BankSettings& settings, const BankReport& report) {
  std::fprintf(out, "%s: %zu records, %lld minutes in all\n", settings.bank_path.c_str(), report.accounts.size(),
              static_cast<long long>(report.total_minutes));
}

// The words for a note whose owner only root may act for, or that a recovery set aside.
std::string NoteLabel(const journal::OrphanedNote& orphan) {
  std::string label = NoteName(orphan.path);
  // The order matters: a refusal is named before any question of ownership, so a refused note of
  // another user shows only the refusal. A note that fits none of the cases keeps its bare name.
  if (!orphan.refused.empty()) {
    label += " (never acted on: " + Printable(orphan.refused) + ")";
  } else if (orphan.trust == journal::NoteTrust::kOthers) {
    label += " (of uid " + std::to_string(orphan.owner) + ", another user: only root recovers it, as its owner)";
  } else if (orphan.trust == journal::NoteTrust::kAsItsOwner) {
    label += " (of uid " + std::to_string(orphan.owner) + ", recovered as that user)";
  }
  return label;
}

}  // namespace

int RunCheck(const BankSettings& settings, std::FILE* out, std::FILE* err) {
  std::string error;
  auto report = ReadBank(settings.bank_path, error);
  if (!report) return Fail(err, error);
  // Both reads must succeed before anything goes to out, so a run that ends in kCannotRead leaves
  // only its error line on err.
  const auto orphans = journal::FindOrphanedNotes(settings.bank_dir, error);
  if (!orphans) return Fail(err, error);
  // Must run before the lines below, which print report->problems and count them for the exit
  // code.
  CheckBank(*report, settings.max_store);
  std::fprintf(out, "checked the bank in %s\n", settings.bank_dir.c_str());
  PrintTotals(out, settings, *report);
  for (const std::string& problem : report->problems) std::fprintf(out, "%s\n", problem.c_str());

  // A note of this user that holds no change (its door was killed between
  // transactions) is no finding; any other note is, and so is one set aside.
  const auto finding = [](const journal::OrphanedNote& orphan) {
    // Being kAsItsOwner is no finding by itself: such a note counts only if it holds a change,
    // failed, is unreadable or was refused.
    return orphan.note.has_value() || orphan.failed || orphan.unreadable || !orphan.refused.empty() ||
           orphan.trust == journal::NoteTrust::kOthers;
  };
  // Counted ahead of the loop because the heading carries the number. The loop applies the same
  // test, so the heading and the lines under it agree.
  const size_t pending = static_cast<size_t>(std::count_if(orphans->begin(), orphans->end(), finding));
  if (pending != 0) {
    std::fprintf(out, "%zu orphaned notes of doors that no longer run (mvbank recover keeps or undoes them):\n", pending);
    for (const journal::OrphanedNote& orphan : *orphans) {
      if (!finding(orphan)) continue;
      // The first case that fits wins. A note that could be read is described even when it was
      // refused or set aside; "holds no change" is left for one that is listed only for its owner
      // or its earlier failure.
      const std::string what = orphan.note         ? DescribeNote(*orphan.note)
                               : !orphan.refused.empty() ? "its move, if any, is to be settled by hand"
                               : orphan.unreadable       ? "cannot be read"
                                                         : "holds no change";
      if (orphan.failed) {
        std::fprintf(out, "set-aside note %s: %s; a recovery could not finish it: settle it by hand, then remove it\n",
                    NoteLabel(orphan).c_str(), what.c_str());
      } else {
        std::fprintf(out, "orphaned note %s: %s\n", NoteLabel(orphan).c_str(), what.c_str());
      }
    }
  }
  // Bank problems and pending notes weigh the same: 2 problems and 1 note print "3 problems" and
  // give kFound.
  const size_t found = report->problems.size() + pending;
  // The "clean" format has no conversion, and printf ignores surplus arguments, so found can be
  // passed in both cases.
  std::fprintf(out, found == 0 ? "clean\n" : "%zu problems\n", found);
  return found == 0 ? kClean : kFound;
}

int RunRecover(const BankSettings& settings, std::FILE* out, std::FILE* err) {
  std::string error;
  // Listed before the recovery runs, so the second loop below can account for notes that the
  // recovery did not report. If the listing fails, nothing is recovered.
  const auto orphans = journal::FindOrphanedNotes(settings.bank_dir, error);
  if (!orphans) return Fail(err, error);
  const std::vector<journal::Recovered> recovered = journal::RecoverOrphanedNotes(settings.bank_dir);
  // Paths the recovery reported on, whatever the outcome. The second loop skips them so no note is
  // spoken of twice.
  std::set<std::string> done;
  // Set by each outcome that leaves something to be dealt with; it turns the exit code into kFound
  // at the end.
  bool left = false;
  for (const journal::Recovered& one : recovered) {
    done.insert(one.note_path);
    const std::string name = NoteName(one.note_path);
    const std::string what = one.has_note ? ", " + DescribeNote(one.note) : std::string();
    switch (one.outcome) {
      case journal::NoteOutcome::kRecovered:
        std::fprintf(out, "%s: %s\n", name.c_str(), DescribeRecovery(one).c_str());
        break;
      case journal::NoteOutcome::kHeldNothing:
        std::fprintf(out, "%s: removed, it held no change\n", name.c_str());
        break;
      case journal::NoteOutcome::kFailed:
        left = true;
        // When acted is set, what was done with the change is still told on out, and the line on
        // err then says only that the note could not be put away.
        if (one.acted) std::fprintf(out, "%s: %s\n", name.c_str(), DescribeRecovery(one).c_str());
        std::fprintf(err, "mvbank: could not %s %s%s: %s\n", one.acted ? "put away" : "recover", name.c_str(),
                     what.c_str(), Printable(one.failure).c_str());
        break;
      case journal::NoteOutcome::kRefused:
        left = true;
        std::fprintf(err, "mvbank: %s: %s\n", name.c_str(), Printable(one.failure).c_str());
        break;
      case journal::NoteOutcome::kNotOwned:
        left = true;
        std::fprintf(err,
                     "mvbank: %s belongs to uid %u, another user: left alone (only root recovers it, as its owner)%s\n",
                     name.c_str(), static_cast<unsigned>(one.owner), what.c_str());
        break;
    }
  }

  // One listed before and not seen by the recovery: set aside earlier, or taken by a
  // door or the editor starting meanwhile.
  for (const journal::OrphanedNote& orphan : *orphans) {
    // The two lists are matched by the exact path string, so both calls are given the same
    // bank_dir.
    if (done.count(orphan.path) != 0) continue;
    const std::string name = NoteName(orphan.path);
    // Tested before IsOrphaned, so a note set aside earlier gets the advice to settle it by hand
    // and not the promise of a later try.
    if (orphan.failed) {
      left = true;
      std::fprintf(err, "mvbank: %s was set aside by a recovery that could not finish it%s%s: settle it by hand, "
                   "then remove it\n", name.c_str(), orphan.note ? ", " : "",
                   orphan.note ? DescribeNote(*orphan.note).c_str() : "");
    } else if (journal::IsOrphaned(orphan.path)) {
      left = true;
      std::fprintf(err, "mvbank: could not recover %s; the note is left for a later try\n", name.c_str());
    } else {
      std::fprintf(out, "%s: recovered meanwhile by a door or the editor\n", name.c_str());
    }
  }
  // Both lists must be empty: a note may turn up after the listing and be recovered, or be listed
  // and then be gone before the recovery.
  if (recovered.empty() && orphans->empty()) std::fprintf(out, "no orphaned notes\n");

  // Read only now, so the totals include what the recovery did. If this read fails the result is
  // kCannotRead, even when notes were settled or left.
  auto report = ReadBank(settings.bank_path, error);
  if (!report) return Fail(err, error);
  PrintTotals(out, settings, *report);
  return left ? kFound : kClean;
}

}  // namespace mvbank
