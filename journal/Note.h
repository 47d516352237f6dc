// The durable note a door makes before a transaction changes the bank: which record,
// its balance before and after, and for every file that tells the host the caller's
// time its bytes before and after and the token of the name its new bytes are staged
// under. The note's text format, every field checked when read, and the note file a
// door owns for its whole run: made 0600 whatever the umask, held under a write lock
// (platform/lock/FileLock.h), so a note nobody holds a write lock on belongs to a door
// that no longer runs.
//
// The door writes each note over the last one in place, so no transaction changes the
// file's size (a size change makes each flush commit the file system's journal): the
// file is made at a fixed size, all NULs, and a note's text ends at its first NUL.
// Each note is written whole from offset 0 with NULs over the rest of the file, and
// carries a check of its text: a power loss that keeps only some sectors of an
// in-place write leaves a text whose check fails, read as nothing, like a note cut
// before its end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file/UniqueFd.h"

namespace journal {

// One host file: the path it is written at (trusted links followed), its bytes before
// (nullopt: there was none) and after, and the token of its staged name beside it
// (platform/dos/FileReplace.h). in_place comes with the staged mark: the file is
// rewritten where it is (a file with more names, or one a rename would take from its
// owner), so only its bytes tell whether it was put in place. A field in a host's
// record file (offset 0 or more) is bytes at that offset, always written in place
// under the host's flock (HostFile.h); before and after are the field's.
struct NoteFile {
  std::string host_path;
  std::optional<std::string> before;
  std::string after;
  std::string token;
  bool in_place = false;
  int64_t offset = -1;  // -1: the whole file
};

// How far the transaction got, as marks appended to the note.
enum class NoteStage {
  kPrepared,   // the note is complete; the bank may or may not be written
  kBanked,     // the bank record holds balance_after (a recovery's own judgement)
  kStaged,     // the bank record holds balance_after and every host file's new bytes
               // are staged: the renames into place begin
  kCommitted,  // every host file is in place: the transaction is done
};

// The largest note file read; a larger one is never acted on.
constexpr int64_t kMaxNoteSize = 64 * 1024;
// The most host files a note names.
constexpr std::size_t kMaxNoteFiles = 8;
// A staged name's token: this many lower-case hex digits.
constexpr std::size_t kStageTokenLength = 12;

struct Note {
  std::string node;            // the node, for the log line of a recovery
  std::string bank_host_path;  // minvault.dat
  int64_t record_index = 0;
  std::string name;            // the record's name
  int16_t balance_before = 0;
  int16_t balance_after = 0;
  std::string event;           // withdraw or deposit
  int16_t node_time_before = 0;
  int16_t node_time_after = 0;
  std::vector<NoteFile> files;
  int64_t log_offset = -1;  // minvault.log's size when the note was made; -1: not known
  NoteStage stage = NoteStage::kPrepared;
  // A recovery's own marks, so that one killed midway is finished by the next and
  // never gives a move back twice: the balance it found just before it wrote the
  // bank's undo, and that its log line is written.
  std::optional<int16_t> reverting_from;
  bool logged = false;
  // Root's judgement, made holding the record's lock before it rewrote the record, of
  // whether another user's unmarked note had reached the bank ("judged banked" or
  // "judged unbanked"): the record may have moved since, so it is no evidence any more.
  std::optional<bool> judged_banked;
};

// The note as text, ending in its check line and the line "end"; the marks follow it
// as lines of their own.
std::string FormatNote(const Note& note);
// The text of a mark ("banked\n", "committed\n"); the staged mark says which files are
// rewritten in place: "staged " and one letter per file, r (renamed) or p (in place).
std::string_view MarkText(NoteStage stage);
std::string StagedMarkText(const std::vector<NoteFile>& files);
// The recovery's marks: "reverting <balance found>\n" and "logged\n".
std::string RevertingMarkText(int16_t found);
std::string_view LoggedMarkText();
std::string_view JudgedMarkText(bool banked);
// A note read back; nullopt for an empty text, one cut before its "end" line, or one
// whose check fails (the bank is then untouched, as the door writes the bank only
// after the whole note is on disk).
std::optional<Note> ParseNote(std::string_view text);

// Whether a complete note's text holds a field that is not as a door writes it
// (problem says which); such a note is never acted on. False for a sound note and for
// a text ParseNote takes as holding nothing (empty, cut before its end, failing its
// check).
bool NoteIsMalformed(std::string_view text, std::string& problem);

// Writes a mark into an open note file of another process's note and flushes it: after
// the last line the reader takes (before the NULs of a note written in place, at the
// file's end for a note without them), on a line of its own when a kill or a power
// loss cut the last mark short. False when the file cannot be read or written.
bool AppendMarkToNoteFile(int fd, std::string_view mark);

// A fresh token for a staged name.
std::string NewStageToken();

// Note files are named minvault-<node>-<pid>.jnl in the bank's directory.
bool IsNoteFileName(std::string_view name);
// Whether the name is that of the note file this process holds (which it never looks
// at: under classic locks its own lock would not show, and a close would drop it).
bool IsHeldByThisProcess(std::string_view name);

// The note file of this door. Created under a temporary name, locked, then given its
// own name, so no recoverer ever finds it unlocked; removed when the door ends.
class OwnNote {
 public:
  OwnNote() = default;
  ~OwnNote();
  OwnNote(const OwnNote&) = delete;
  OwnNote& operator=(const OwnNote&) = delete;

  // False with errno telling why when no note file can be made there.
  bool Create(const std::string& bank_dir, std::string_view node);
  bool IsOpen() const { return fd_.Valid(); }
  // Whether the note holds a transaction (written and not cleared since).
  bool IsPending() const { return fd_.Valid() && end_ > 0; }
  const std::string& path() const { return path_; }
  // Replaces the note with this one, written in place; not on disk until Flush says
  // so, which a door calls before the bank is written (it may do other work of its own
  // meanwhile). The file grows only when a note outgrows it, and never shrinks.
  bool Write(const Note& note);
  // Flushes what Write wrote; false when the disk did not take it. Safe to call from
  // another thread while the note is not written to.
  bool Flush();
  // Writes a mark after the note (for kStaged, the staged mark of files), flushed but
  // for the committed mark, which no recovery needs on disk.
  bool Mark(NoteStage stage, const std::vector<NoteFile>& files = {});
  // Empties the note (nothing pending) with a NUL at its start, in place; not flushed,
  // as a note that comes back after a crash holds a move whose files are all in place.
  bool Clear();
  // Removes the file and releases the lock.
  void Remove();
  // Releases the lock and keeps the file: the note is left to a recovery, as a
  // killed door's would be. Nothing is written to it any more.
  void Release();

 private:
  platform::file::UniqueFd fd_;
  std::string path_;
  int64_t end_ = 0;   // the end of the note and its marks; 0: nothing pending
  int64_t size_ = 0;  // the file's size
};

}  // namespace journal
