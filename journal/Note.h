// The durable note a door makes before a transaction changes the bank: which record,
// its balance before and after, and for every file that tells the host the caller's
// time its bytes before and after. The note's text format, and the note file a door
// owns for its whole run (held under an open-file-description lock, so a note whose
// lock is gone belongs to a door that no longer runs).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/UniqueFd.h"

namespace journal {

// One host file: its host path, its bytes before (nullopt: there was none) and after.
// A field in a host's record file (offset 0 or more) is bytes at that offset, written
// in place under the host's flock (HostFile.h); before and after are the field's.
struct NoteFile {
  std::string host_path;
  std::optional<std::string> before;
  std::string after;
  int64_t offset = -1;  // -1: the whole file
};

// How far the transaction got, as marks appended to the note.
enum class NoteStage {
  kPrepared,   // the note is complete; the bank may or may not be written
  kBanked,     // the bank record holds balance_after
  kCommitted,  // every host file holds its bytes after: the transaction is done
  kUndoing,    // a host file failed: the door put them back and is undoing the bank
};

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
};

// The note as text, ending in the line "end"; the marks follow it as lines of their own.
std::string FormatNote(const Note& note);
// The text of a mark ("banked\n", "committed\n", "undoing\n").
std::string_view MarkText(NoteStage stage);
// The recovery's marks: "reverting <balance found>\n" and "logged\n".
std::string RevertingMarkText(int16_t found);
std::string_view LoggedMarkText();
// A note read back; nullopt for an empty text or one cut before its "end" line (the
// bank is then untouched, as the door writes the bank only after the whole note).
std::optional<Note> ParseNote(std::string_view text);

// Note files are named minvault-<node>-<pid>.jnl in the bank's directory.
bool IsNoteFileName(std::string_view name);

// The note file of this door. Created under a temporary name, locked, then given its
// own name, so no recoverer ever finds it unlocked; removed when the door ends.
class OwnNote {
 public:
  OwnNote() = default;
  ~OwnNote();
  OwnNote(const OwnNote&) = delete;
  OwnNote& operator=(const OwnNote&) = delete;

  bool Create(const std::string& bank_dir, std::string_view node);
  bool IsOpen() const { return fd_.Valid(); }
  // Whether the note holds a transaction (written and not cleared since).
  bool IsPending() const { return fd_.Valid() && end_ > 0; }
  const std::string& path() const { return path_; }
  // Replaces the note with this one, flushed before it returns.
  bool Write(const Note& note);
  // Appends a mark, flushed.
  bool Mark(NoteStage stage);
  // Empties the note (nothing pending), flushed.
  bool Clear();
  // Removes the file and releases the lock.
  void Remove();
  // Releases the lock and keeps the file: the note is left to a recovery, as a
  // killed door's would be. Nothing is written to it any more.
  void Release();

 private:
  platform::UniqueFd fd_;
  std::string path_;
  int64_t end_ = 0;
};

}  // namespace journal
