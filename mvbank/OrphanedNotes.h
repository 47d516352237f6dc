// The transaction notes of doors that no longer run, found without taking or changing
// them, and the lines mvbank writes about a note and about its recovery.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "journal/Note.h"
#include "journal/Recovery.h"

namespace mvbank {

struct OrphanedNote {
  std::string path;
  std::optional<journal::Note> note;  // nullopt: empty or cut before its end, so it holds no change
};

// Every note file in bank_dir whose lock nobody holds, in name order. A note a live
// door holds is left out and never read. nullopt and a message in error when the
// directory cannot be read.
std::optional<std::vector<OrphanedNote>> FindOrphanedNotes(const std::string& bank_dir, std::string& error);

// True while the note file at path exists and no process holds its lock.
bool IsOrphaned(const std::string& path);

// The note's file name (without its directory).
std::string NoteName(const std::string& path);

// "node 1, record 2 "JANE CALLER", withdraw of 10 minutes (bank 30 -> 20, node time 60 -> 70)"
std::string DescribeNote(const journal::Note& note);

// What recovery did with a note: kept, undone or nothing, the move and the balance.
std::string DescribeRecovery(const journal::Recovered& done);

}  // namespace mvbank
