// The lines mvbank writes about a transaction note and about its recovery (the notes
// themselves are found by journal/NoteFiles.h).
#pragma once

#include <string>
#include <string_view>

#include "journal/Note.h"
#include "journal/Recovery.h"

namespace mvbank {

// Text from a file name or a file's bytes as it is printed: each byte as its code page
// 437 glyph (control bytes included), so none reaches the terminal raw.
std::string Printable(std::string_view bytes);

// The note's file name (without its directory), printable.
std::string NoteName(const std::string& path);

// "node 1, record 2 "JANE CALLER", withdraw of 10 minutes (bank 30 -> 20, node time 60 -> 70)"
std::string DescribeNote(const journal::Note& note);

// What recovery did with a note: kept, undone or nothing, the move and the balance.
std::string DescribeRecovery(const journal::Recovered& done);

}  // namespace mvbank
