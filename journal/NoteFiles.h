// Which note files in the bank's directory a process may act on, and the notes of
// doors that no longer run, found without taking or changing them. A note is a plain
// file with one name (never a symbolic or hard link) owned by this process's
// effective user; root acts on another user's note only with that user's identity,
// so a note planted by anyone who can write the directory makes its recovery write
// nothing its owner could not write itself. Another user's note is left alone by
// every other process, and reported.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/Note.h"

namespace journal {

enum class NoteTrust {
  kNotANote,    // a link, a fifo, a file with a second name: ignored
  kOwn,         // this process's user's note: acted on as it is
  kAsItsOwner,  // this process is root and the note another user's: acted on as that user
  kOthers,      // another user's note and this process is not root: left alone
};

// The rule above, for a note file's status (taken with fstat on a descriptor opened
// without following links).
NoteTrust TrustOf(const struct stat& info);

// A note recovery could not finish is renamed to <note>.failed (or <note>.<n>.failed):
// recovery never takes it again, check reports it until the sysop removes it.
bool IsFailedNoteFileName(std::string_view name);
std::string FailedNoteFileName(std::string_view note_name, int attempt);

struct OrphanedNote {
  std::string path;
  std::optional<Note> note;  // nullopt: empty, cut before its end, or unreadable
  bool unreadable = false;   // its text could not be read (another user's note)
  NoteTrust trust = NoteTrust::kOwn;
  uid_t owner = 0;
  bool failed = false;       // set aside by a recovery that could not finish it
};

// Every note file in bank_dir whose lock nobody holds and every set-aside note, in
// name order. A note a live door holds is left out; links are left out. nullopt and
// a message in error when the directory cannot be read.
std::optional<std::vector<OrphanedNote>> FindOrphanedNotes(const std::string& bank_dir, std::string& error);

// Whether a lock on the whole file could be taken, asked without taking one, so a
// door starting beside a checker is never kept from recovering or holding its note.
bool NobodyHolds(int fd);

// The whole text of an open note; nullopt when it cannot be read.
std::optional<std::string> ReadNoteText(int fd);

// True while the note file at path exists, is a plain file and no process holds its lock.
bool IsOrphaned(const std::string& path);

}  // namespace journal
