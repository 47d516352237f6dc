// Which note files in the bank's directory a process may act on, and the notes of
// doors that no longer run, found without taking or changing them.
//
// A note is trusted only as far as its owner: one that anyone but its owner could
// write, that has more than one name, that is not a regular file (a symbolic link, a
// fifo, a directory) or that is larger than kMaxNoteSize is never acted on, and
// neither is one whose fields are not as a door writes them: each is reported, never
// passed over in silence. A sound note is acted on by its owner's processes as it is;
// root acts on another user's note only in a child with that user's identity, so a
// note planted by anyone who can write the directory makes its recovery write nothing
// its owner could not write itself. Another user's note is left alone by every other
// process, and reported.
//
// A note is live only while its holder holds a write lock on it: a reader's lock (which
// anyone who can read the note could take) does not make it look live.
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
  kUntrusted,   // never acted on (why says why); reported
  kOwn,         // this process's user's note: acted on as it is
  kAsItsOwner,  // this process is root and the note another user's: acted on as that user
  kOthers,      // another user's note and this process is not root: left alone
};

// Why a note file of this status is never acted on (empty: it may be). The status is
// taken with fstat on a descriptor opened without following links, or with lstat.
std::string UntrustedReason(const struct stat& info);
// The rule above for a note file that is not untrusted.
NoteTrust TrustOf(const struct stat& info);

// A note recovery could not finish, or never acts on, is renamed to <note>.failed (or
// <note>.<n>.failed): recovery never takes it again, check reports it until the sysop
// removes it.
bool IsFailedNoteFileName(std::string_view name);
std::string FailedNoteFileName(std::string_view note_name, int attempt);

struct OrphanedNote {
  std::string path;
  std::optional<Note> note;  // nullopt: empty, cut before its end, unreadable or refused
  bool unreadable = false;   // its text could not be read (another user's note)
  NoteTrust trust = NoteTrust::kOwn;
  std::string refused;       // why it is never acted on: untrusted, or a field unsound
  uid_t owner = 0;
  bool failed = false;       // set aside by a recovery
};

// Every note file in bank_dir that no live door holds and every set-aside note, in name
// order, untrusted ones included. nullopt and a message in error when the directory
// cannot be read.
std::optional<std::vector<OrphanedNote>> FindOrphanedNotes(const std::string& bank_dir, std::string& error);

// Whether no process holds a write lock on any of the file, asked without taking one,
// so a door starting beside a checker is never kept from recovering or holding its note.
bool NoWriterHolds(int fd);

// The text of an open note, no more than kMaxNoteSize bytes of it; nullopt when it
// cannot be read or is longer.
std::optional<std::string> ReadNoteText(int fd);

// Why the note text is never acted on (its fields unsound), or empty.
std::string RefusedText(const std::optional<std::string>& text);

// True while the note file at path exists, is a plain file and no process holds its
// write lock.
bool IsOrphaned(const std::string& path);

}  // namespace journal
