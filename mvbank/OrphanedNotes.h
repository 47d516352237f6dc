// The lines mvbank writes about a transaction note and about its recovery (the notes
// themselves are found by journal/NoteFiles.h).
#pragma once

#include <string>

#include "journal/Note.h"
#include "journal/Recovery.h"

namespace mvbank {

// The note's file name (without its directory).
std::string NoteName(const std::string& path);

// "node 1, record 2 "JANE CALLER", withdraw of 10 minutes (bank 30 -> 20, node time 60 -> 70)"
std::string DescribeNote(const journal::Note& note);

// What recovery did with a note: kept, undone or nothing, the move and the balance.
std::string DescribeRecovery(const journal::Recovered& done);

}  // namespace mvbank
