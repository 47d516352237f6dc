// Recovery of orphaned notes (see Recovery.h).
#include "journal/Recovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "formats/BankLayout.h"
#include "store/BbsFile.h"
#include "journal/NoteFiles.h"
#include "platform/dos/DosFile.h"
#include "store/RecordFile.h"
#include "platform/dos/FileReplace.h"
#include "platform/file/UniqueFd.h"
#include "platform/file/WriteAll.h"
#include "platform/file/FileCalls.h"
#include "platform/process/AsUser.h"
#include "platform/lock/FileLock.h"
#include "formats/LogFile.h"

namespace journal {

namespace {

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The bank file beside a note, open for one record's read and rewrite under the
// record's lock. It is opened by the note's directory and the bank's own name (never
// by the path the note wrote), and checked to be the regular file of that name there,
// not one a link or a rename put in its way; its record must be inside the file.
class LockedRecord final : public HeldRecord {
 public:
  LockedRecord(const std::string& bank_dir, const Note& note) : index_(note.record_index), held_(file_, index_) {
    if (!formats::ValidRecordIndex(index_)) {
      error_ = "its record index is outside the bank";
      return;
    }
    const std::string name = BaseName(note.bank_host_path);
    const platform::file::UniqueFd dir = platform::file::OpenDirectory(bank_dir);
    struct stat named {};
    if (!dir.Valid() || !platform::file::StatusInDirectory(dir.Get(), name, named) ||
        !S_ISREG(named.st_mode)) {
      error_ = "the bank file beside it cannot be reached";
      return;
    }
    if (!file_.Open(bank_dir + "/" + name, platform::dos::kAccessReadWrite)) {
      error_ = "the bank file beside it cannot be opened for writing";
      return;
    }
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    if (!file_.FileId(device, inode) || device != named.st_dev || inode != named.st_ino) {
      error_ = "the bank file beside it changed while it was opened";
      return;
    }
    if (!file_.Size(size) || size < formats::RecordOffset(index_) + formats::kBankRecordSize) {
      error_ = "its record index is outside the bank";
      return;
    }
    if (file_.Lock(index_, store::RecordLock::kWriter) != 0) {
      error_ = "its bank record could not be locked";
      return;
    }
    locked_ = true;
  }
  ~LockedRecord() {
    if (locked_) file_.Unlock(index_);
  }
  LockedRecord(const LockedRecord&) = delete;
  LockedRecord& operator=(const LockedRecord&) = delete;

  bool IsLocked() const { return locked_; }
  const std::string& error() const { return error_; }
  bool Read(formats::RawBankRecord& raw) override { return locked_ && held_.Read(raw); }
  bool Write(const formats::RawBankRecord& raw) override { return locked_ && held_.Write(raw); }

 private:
  int64_t index_;
  store::RecordFile file_;
  HeldFileRecord held_;
  bool locked_ = false;
  std::string error_;
};

// What a rewrite or a recovery left: done, nothing changed that a later try would
// mind (it takes up where this one stopped), or changed in a way that cannot be told.
enum class Reach { kDone, kRetry, kUnknown };

// Writes raw over old. A failed write may have reached the file whole, in part or not
// at all, so the old bytes are put back and the record read again: holding old it is
// untouched (kRetry), holding raw the change is there for every reader (kDone), and
// anything else cannot be told (kUnknown), so a later try must not give the change
// back a second time.
Reach WriteOrPutBack(HeldRecord& record, const formats::RawBankRecord& raw, const formats::RawBankRecord& old) {
  if (record.Write(raw)) return Reach::kDone;
  static_cast<void>(record.Write(old));
  formats::RawBankRecord now{};
  if (!record.Read(now)) return Reach::kUnknown;
  if (now == raw) return Reach::kDone;
  return now == old ? Reach::kRetry : Reach::kUnknown;
}

// A field in a host's record file is compared and put back in place, under the host's
// lock; every other host file whole.
bool HostFileIs(const NoteFile& file, const std::optional<std::string>& bytes) {
  if (file.offset >= 0) {
    std::string now;
    return bytes && store::ReadBbsRange(file.host_path, file.offset, bytes->size(), now) == store::BbsRangeResult::kDone &&
           now == *bytes;
  }
  const std::optional<std::string> now = store::ReadBbsFile(file.host_path);
  if (!bytes) return !now && store::BbsFileMissing(file.host_path);
  return now && *now == *bytes;
}

// Puts a file's new bytes in place, as the door would have: a field in a record file
// written in place under the host's lock, any other file renamed from its staged name
// (or rewritten in place, when it is so marked).
bool PutInPlace(const NoteFile& file) {
  if (file.offset >= 0) return store::WriteBbsRange(file.host_path, file.offset, file.after) == store::BbsRangeResult::kDone;
  return platform::dos::PutStagedInPlace(file.host_path, file.token, file.after, file.in_place) ==
         platform::dos::ReplaceResult::kWritten;
}

// Takes the note file's lock; false when a live door holds it. The file is checked to
// be still the one of that name, so a note another recoverer removed meanwhile is
// not recovered twice.
bool TakeOrphan(int fd, const std::string& path) {
  if (platform::lock::LockRange(fd, platform::lock::LockRuleFor(fd), 0, 0,
                                platform::lock::LockMode::kExclusive, platform::lock::LockWait::kTry) != 0) {
    return false;
  }
  struct stat held {};
  struct stat named {};
  return platform::file::Status(fd, held) && platform::file::PathStatus(path, named) && held.st_ino == named.st_ino &&
         held.st_dev == named.st_dev;
}

// The line the door writes for a move, as far as it names the move; a kept move
// whose line is in the log already is not logged again.
bool LogHoldsMove(const std::string& log_path, const Note& note) {
  const std::optional<std::string> text = store::ReadBbsFile(log_path);
  if (!text) return false;
  formats::LogEntry entry;
  entry.node = note.node;
  entry.user = note.name;
  entry.event = note.event;
  entry.amount = std::abs(note.balance_after - note.balance_before);
  entry.bank = {note.balance_before, note.balance_after};
  entry.node_time = formats::BeforeAfter{note.node_time_before, note.node_time_after};
  // The line without its time stamp and end; it ends the line or a hand-back follows.
  std::string line = formats::FormatLogLine(entry, {});
  line = line.substr(line.find(" node="));
  line.pop_back();
  // Only the lines written since the note: an earlier move with the same figures is
  // not this one. A note without the log's size (or a log cut since) looks at the tail.
  constexpr std::size_t kTail = 256 * 1024;
  const std::size_t since = note.log_offset >= 0 && static_cast<std::size_t>(note.log_offset) <= text->size()
                                ? static_cast<std::size_t>(note.log_offset)
                                : (text->size() > kTail ? text->size() - kTail : 0);
  const std::string_view tail = std::string_view(*text).substr(since);
  for (std::size_t at = tail.find(line); at != std::string_view::npos; at = tail.find(line, at + 1)) {
    const std::size_t end = at + line.size();
    if (end < tail.size() && (tail[end] == '\n' || tail[end] == ' ')) return true;
  }
  return false;
}

// The line's pairs run from before the transaction to after the recovery, so the
// move and its recovery together sum up like a whole transaction (kept) or none
// (undone) beside the lines of other nodes.
void LogRecovery(const std::string& bank_dir, const Recovered& done) {
  if (done.action == RecoveryAction::kNothing) return;
  const Note& note = done.note;
  const std::string log_path = bank_dir + "/" + std::string(formats::kLogFileName);
  if (done.action == RecoveryAction::kKept && LogHoldsMove(log_path, note)) return;
  const int32_t move = int32_t{note.balance_after} - note.balance_before;
  formats::LogEntry entry;
  entry.node = note.node;
  entry.user = note.name;
  entry.event = "recovered";
  entry.amount = std::abs(move);
  if (done.action == RecoveryAction::kKept) {
    entry.bank = {note.balance_before, note.balance_after};
    entry.node_time = formats::BeforeAfter{note.node_time_before, note.node_time_after};
  } else {
    // Undone: what the bank kept of the move (nothing, unless the balance could not
    // give it all back).
    entry.bank = {note.balance_before, note.balance_before + move + (done.bank_after - done.bank_before)};
    entry.node_time = formats::BeforeAfter{note.node_time_before, note.node_time_before};
  }
  entry.handback = std::string(RecoveryActionName(done.action)) + ":" + note.event;
  // A log that cannot be written loses only the line; the files are already right.
  static_cast<void>(formats::AppendLogEntry(log_path, entry));
}

}  // namespace

std::string_view RecoveryActionName(RecoveryAction action) {
  switch (action) {
    case RecoveryAction::kKept: return "kept";
    case RecoveryAction::kUndone: return "undone";
    case RecoveryAction::kNothing: break;
  }
  return "nothing";
}


namespace {

// How long root waits for a recovery done as a note's owner; the bank lock's own waits
// are shorter.
constexpr auto kAsOwnerLimit = std::chrono::seconds(120);

// Writes a recovery's mark on the note file, flushed, where the note's reader takes it.
using NoteMarker = std::function<bool(std::string_view mark)>;

// Where one host file of a note stands.
enum class Placement {
  kNotPlaced,  // the host reads the file as it was before the move
  kPlaced,     // put in place: the host may have read and acted on it
  kUnknown,    // in place and holding neither bytes: the host rewrote it, or a write was cut
  kUnreachable,
};

// A renamed file: its staged name gone proves the rename (the host may have consumed
// the file since); still there, the rename never happened. A file rewritten in place:
// its bytes tell.
Placement PlacementOf(const Note& note, const NoteFile& file) {
  if (note.stage == NoteStage::kCommitted) return Placement::kPlaced;
  if (note.stage != NoteStage::kStaged) return Placement::kNotPlaced;  // renames begin after the staged mark
  if (!file.in_place) {
    struct stat info {};
    if (platform::file::LinkStatus(platform::dos::StagedPath(file.host_path, file.token), info)) return Placement::kNotPlaced;
    return errno == ENOENT ? Placement::kPlaced : Placement::kUnreachable;
  }
  if (HostFileIs(file, file.after)) return Placement::kPlaced;
  if (HostFileIs(file, file.before)) return Placement::kNotPlaced;
  return Placement::kUnknown;
}

// Staged files of an undone move go; one already gone is as good.
void RemoveStaged(const Note& note) {
  for (const NoteFile& file : note.files) {
    if (!file.in_place) platform::file::Remove(platform::dos::StagedPath(file.host_path, file.token));
  }
}

// Decides and applies the recovery of a note on its record, held by the caller.
// marker (when given) puts the recovery's own marks on the note file.
//
// The decision, for a host that reads the files after the door has ended and may
// apply, delete or rewrite them:
// - bank not written: nothing was moved; what was staged goes;
// - no staged mark: no file was put in place (renames begin after it): undone;
// - committed, or every file put in place: the host may have acted on all: kept;
// - none put in place: the host can only have seen the old files: undone;
// - some put in place: the host may have acted on those, so the rest are put in
//   place too and the move is kept; one that cannot be is left for a later try,
//   which sees at least as many in place;
// - a recovery's reverting mark: an undo was decided and may have reached the bank:
//   it is finished, never turned into a keep.
Reach Settle(const Note& note, HeldRecord& record, Recovered& done, const NoteMarker& marker) {
  done.note = note;
  done.unfinished.clear();
  formats::RawBankRecord raw{};
  if (!record.Read(raw)) return Reach::kRetry;
  const formats::RawBankRecord found_raw = raw;
  const formats::BankRecord found = formats::DecodeBankRecord(raw);
  done.bank_before = found.TimeStored;
  done.bank_after = found.TimeStored;
  const bool same_record = found.Name == note.name;

  // Whether the bank took the change: marked (a recovery's mark included), or (killed
  // between the record's write and the mark, both under the record's lock) the record
  // no longer holds the balance from before. No other write can have landed on the
  // record since: every writer settles this note first.
  // A judgement root made under the record's lock before its own rewrite stands in for
  // the record's balance, which may have moved since.
  const bool banked = note.stage != NoteStage::kPrepared || note.reverting_from.has_value() ||
                      (note.judged_banked ? *note.judged_banked
                                          : same_record && note.balance_before != note.balance_after &&
                                                found.TimeStored != note.balance_before);
  if (!banked) {
    done.action = RecoveryAction::kNothing;  // nothing staged was put in place
    RemoveStaged(note);
    return Reach::kDone;
  }

  if (!note.reverting_from) {
    std::size_t placed = 0;
    std::vector<const NoteFile*> to_finish;
    for (const NoteFile& file : note.files) {
      switch (PlacementOf(note, file)) {
        case Placement::kPlaced:
        case Placement::kUnknown:  // may have been seen: counts as told, never rewritten
          ++placed;
          break;
        case Placement::kNotPlaced:
          to_finish.push_back(&file);
          break;
        case Placement::kUnreachable:
          done.unfinished.push_back(file.host_path);
          return Reach::kRetry;
      }
    }
    const bool none_placed = placed == 0 && !(note.files.empty() && note.stage >= NoteStage::kStaged);
    if (!none_placed) {
      for (const NoteFile* file : to_finish) {
        if (!PutInPlace(*file)) done.unfinished.push_back(file->host_path);
      }
      done.action = RecoveryAction::kKept;
      return done.unfinished.empty() ? Reach::kDone : Reach::kRetry;
    }
  }

  // Undone: the bank gives back the change relative to what it holds now (another
  // node may have moved minutes since); the staged files go afterwards, as their
  // presence is what tells a later recovery that nothing was put in place.
  done.action = RecoveryAction::kUndone;
  if (note.reverting_from && found.TimeStored != *note.reverting_from) {
    // A recovery killed after its undo reached the bank: the record moved from the
    // balance it marked, and nobody else writes the record before this note is settled.
    done.bank_before = *note.reverting_from;
    RemoveStaged(note);
    return Reach::kDone;
  }
  if (same_record) {
    const int32_t change = int32_t{note.balance_after} - note.balance_before;
    const int32_t restored = std::clamp<int32_t>(int32_t{found.TimeStored} - change, 0, INT16_MAX);
    // The balance found goes on the note before the undo is written, so a recovery
    // killed in between is told apart from one killed after.
    if (!note.reverting_from && marker && !marker(RevertingMarkText(found.TimeStored))) return Reach::kRetry;
    formats::EncodeTimeStored(raw, static_cast<int16_t>(restored));
    const Reach written = WriteOrPutBack(record, raw, found_raw);
    if (written != Reach::kDone) return written;
    done.bank_after = static_cast<int16_t>(restored);
  }
  RemoveStaged(note);
  return Reach::kDone;
}

// Where a note is once recovery is done with it.
enum class PutAway { kRemoved, kSetAside, kEmptied, kLeft };

// Removes a note, or (set_aside, or when it cannot be removed) renames it to a name
// recovery never takes; as a last resort empties it, as an empty note holds no move.
// set_aside_name gets the new name.
PutAway PutAwayNote(int fd, const std::string& bank_dir, const std::string& name, bool set_aside,
                    std::string& set_aside_name) {
  const std::string path = bank_dir + "/" + name;
  if (!set_aside && platform::file::Remove(path)) return PutAway::kRemoved;
  for (int attempt = 0; attempt < 10; ++attempt) {
    set_aside_name = FailedNoteFileName(name, attempt);
    const std::string to = bank_dir + "/" + set_aside_name;
    if (platform::file::RenameNoReplace(path, to)) return PutAway::kSetAside;
    if (errno != EEXIST) break;
  }
  if (!set_aside && platform::file::Truncate(fd, 0) && platform::file::Sync(fd)) return PutAway::kEmptied;
  return PutAway::kLeft;
}

std::string PutAwayText(PutAway where, const std::string& set_aside_name) {
  switch (where) {
    case PutAway::kRemoved: return "the note is removed";
    case PutAway::kSetAside: return "the note is set aside as " + set_aside_name;
    case PutAway::kEmptied: return "the note could not be removed and is emptied";
    case PutAway::kLeft: break;
  }
  return "the note could be neither removed nor set aside: remove it before a door runs";
}

std::vector<std::string> NoteNames(const std::string& bank_dir) {
  std::vector<std::string> names;
  for (const std::string& name : platform::file::DirectoryNames(bank_dir).value_or(std::vector<std::string>{})) {
    if (IsNoteFileName(name) && !IsHeldByThisProcess(name)) names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A note file looked at without taking it.
struct Peek {
  platform::file::UniqueFd fd;
  struct stat info {};
  NoteTrust trust = NoteTrust::kOwn;
  std::string refused;  // why it is never acted on
  bool read = false;    // its text could be read
  std::optional<Note> note;
};

// nullopt when a live door or another recoverer holds the note, or it is gone. A note
// never to be acted on comes back with refused saying why; another user's note that
// cannot be opened is looked at by its status alone.
std::optional<Peek> PeekNote(const std::string& path) {
  Peek peek;
  peek.fd = platform::file::Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!peek.fd.Valid()) {
    // A link, or another user's note this process may not even read: its status shows.
    if ((errno != EACCES && errno != ELOOP) || !platform::file::LinkStatus(path, peek.info)) return std::nullopt;
    peek.refused = UntrustedReason(peek.info);
    peek.trust = TrustOf(peek.info);
    if (peek.trust != NoteTrust::kOthers && peek.refused.empty()) return std::nullopt;
    return peek;
  }
  if (!platform::file::Status(peek.fd.Get(), peek.info) || !NoWriterHolds(peek.fd.Get())) return std::nullopt;
  peek.refused = UntrustedReason(peek.info);
  peek.trust = TrustOf(peek.info);
  if (!peek.refused.empty()) return peek;  // never read: it may be far too large
  const std::optional<std::string> text = ReadNoteText(peek.fd.Get());
  peek.read = text.has_value();
  peek.refused = RefusedText(text);
  if (!peek.refused.empty()) {
    peek.trust = NoteTrust::kUntrusted;
  } else if (text) {
    peek.note = ParseNote(*text);
  }
  return peek;
}

Recovered Report(const std::string& path, const Peek& peek, NoteOutcome outcome, std::string failure = {}) {
  Recovered done;
  done.note_path = path;
  done.owner = peek.info.st_uid;
  done.outcome = outcome;
  done.failure = std::move(failure);
  if (peek.note) {
    done.has_note = true;
    done.note = *peek.note;
  }
  return done;
}

// Opens the looked-at note again to take its lock, checked to be the same file still
// under its name; an invalid descriptor when another recoverer was first.
platform::file::UniqueFd TakeNote(const std::string& path, const Peek& peek) {
  platform::file::UniqueFd held = platform::file::Open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK);
  struct stat info {};
  if (!held.Valid() || !platform::file::Status(held.Get(), info) || info.st_ino != peek.info.st_ino ||
      info.st_dev != peek.info.st_dev || !UntrustedReason(info).empty() || !TakeOrphan(held.Get(), path)) {
    return platform::file::UniqueFd();
  }
  return held;
}

// A note that holds no change (empty, or cut before its end) is removed.
std::optional<Recovered> DropEmptyNote(const std::string& bank_dir, const std::string& name, const Peek& peek) {
  const std::string path = bank_dir + "/" + name;
  if (!peek.read) {
    return Report(path, peek, NoteOutcome::kFailed, "the note cannot be read; it is left where it is");
  }
  const platform::file::UniqueFd held = TakeNote(path, peek);
  if (!held.Valid()) return std::nullopt;
  const std::optional<std::string> text = ReadNoteText(held.Get());
  // Written meanwhile, or no longer sound: not this note any more.
  if (!text || ParseNote(*text) || !RefusedText(text).empty()) return std::nullopt;
  std::string set_aside_name;
  const PutAway where = PutAwayNote(held.Get(), bank_dir, name, false, set_aside_name);
  if (where == PutAway::kRemoved) return Report(path, peek, NoteOutcome::kHeldNothing);
  return Report(path, peek, NoteOutcome::kFailed, PutAwayText(where, set_aside_name));
}

// A note never to be acted on is logged and set aside under a name no recovery takes,
// so check and recover go on reporting it until the sysop removes it, and the log
// tells of it once. The move it may stand for is left to the sysop.
Recovered RefuseNote(const std::string& bank_dir, const std::string& name, const Peek& peek) {
  const std::string path = bank_dir + "/" + name;
  std::string where = "it is left where it is";
  for (int attempt = 0; attempt < 10; ++attempt) {
    const std::string set_aside_name = FailedNoteFileName(name, attempt);
    const std::string to = bank_dir + "/" + set_aside_name;
    if (platform::file::RenameNoReplace(path, to)) {
      where = "it is set aside as " + set_aside_name;
      break;
    }
    if (errno != EEXIST) break;
  }
  formats::LogEntry entry;
  entry.node = "journal";
  entry.user = name;
  entry.event = "refused";
  entry.message = peek.refused + "; " + where;
  // A log that cannot be written loses only the line; check still reports the note.
  static_cast<void>(formats::AppendLogEntry(bank_dir + "/" + std::string(formats::kLogFileName), entry));
  return Report(path, peek, NoteOutcome::kRefused,
                "it is never acted on: " + peek.refused + "; " + where + "; settle its move by hand");
}

// Takes, settles, logs and puts away one note of this user, through `record` (its
// record, whose lock the caller holds); nullopt when another recoverer took it first.
std::optional<Recovered> SettleNoteFile(const std::string& bank_dir, const std::string& name, const Peek& peek,
                                        HeldRecord& record) {
  const std::string path = bank_dir + "/" + name;
  if (peek.trust == NoteTrust::kOthers) return Report(path, peek, NoteOutcome::kNotOwned);
  const platform::file::UniqueFd held = TakeNote(path, peek);
  if (!held.Valid()) {
    // Another recoverer's write lock: it reports the note. Only readers' locks: said.
    if (peek.fd.Valid() && NoWriterHolds(peek.fd.Get()) && IsOrphaned(path)) {
      return Report(path, peek, NoteOutcome::kFailed, "a reader's lock keeps it from recovery; it is left for a later try");
    }
    return std::nullopt;
  }
  // Read again under its lock: this is the text that is settled.
  const std::optional<std::string> text = ReadNoteText(held.Get());
  if (!text) return Report(path, peek, NoteOutcome::kFailed, "the note cannot be read; it is left where it is");
  const std::optional<Note> note = ParseNote(*text);
  if (!note || !peek.note || note->record_index != peek.note->record_index) return std::nullopt;

  Recovered done = Report(path, peek, NoteOutcome::kRecovered);
  done.note = *note;
  std::string failure;
  const NoteMarker marker = [fd = held.Get()](std::string_view mark) { return AppendMarkToNoteFile(fd, mark); };
  const Reach reach = Settle(*note, record, done, marker);
  std::string set_aside_name;
  if (reach == Reach::kRetry) {
    done.outcome = NoteOutcome::kFailed;
    if (failure.empty()) {
      failure = "its bank record could not be read or written";
      if (!done.unfinished.empty()) {
        failure = "could not put in place";
        for (std::size_t i = 0; i < done.unfinished.size(); ++i) failure += (i ? ", " : " ") + done.unfinished[i];
      }
    }
    done.failure = failure + "; the note is left for a later try";
    return done;
  }
  if (reach == Reach::kUnknown) {
    // Taken again it might give a move back twice: the sysop settles it.
    done.outcome = NoteOutcome::kFailed;
    if (failure.empty()) failure = "its bank record could not be told back to what it held";
    done.failure =
        failure + "; " + PutAwayText(PutAwayNote(held.Get(), bank_dir, name, true, set_aside_name), set_aside_name);
    return done;
  }
  done.acted = true;
  if (!note->logged) {
    LogRecovery(bank_dir, done);
    // A recovery killed before the note is gone does not log the move again.
    static_cast<void>(AppendMarkToNoteFile(held.Get(), LoggedMarkText()));
  }
  const PutAway where = PutAwayNote(held.Get(), bank_dir, name, false, set_aside_name);
  if (where != PutAway::kRemoved) {
    done.outcome = NoteOutcome::kFailed;
    done.failure = PutAwayText(where, set_aside_name);
  }
  return done;
}

constexpr auto kDyingWriterStep = std::chrono::milliseconds(10);

// A note of this user on record `index` that is held and not yet marked banked, or
// marked by a recovery as reverting, while the caller holds the record's lock,
// belongs to a writer that is being killed: a door writes such a note, its bank write
// and its mark all under the record's lock, and releases it under that lock when it
// fails; a recovery marks and writes its undo under the record's lock. A killed
// process gives up its locks one descriptor at a time, so the record's may be free a
// moment before the note's. Waits until the deadline (shared by every note of one
// rewrite) for the note's write lock to go; true when it went. Another user's note is
// never waited on: its writer is settled by root holding no record lock.
bool AwaitDyingWriter(const std::string& path, int64_t index, std::chrono::steady_clock::time_point deadline) {
  const platform::file::UniqueFd fd = platform::file::Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  struct stat info {};
  if (!fd.Valid() || !platform::file::Status(fd.Get(), info) || TrustOf(info) != NoteTrust::kOwn) return false;
  const std::optional<std::string> text = ReadNoteText(fd.Get());
  const std::optional<Note> note = text ? ParseNote(*text) : std::nullopt;
  // A recoverer writes its reverting mark under the record's lock too.
  if (!note || note->record_index != index || (note->stage != NoteStage::kPrepared && !note->reverting_from)) {
    return false;
  }
  while (!NoWriterHolds(fd.Get())) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kDyingWriterStep);
  }
  return true;
}

// This user's orphaned notes on record `index` (whose lock the caller holds), each
// with what a look found. Notes not yet marked banked come first: each is judged by
// whether the record still holds its balance before, so no other note's undo may
// change it first.
std::vector<std::pair<std::string, Peek>> NotesOnRecord(const std::string& bank_dir, int64_t index) {
  std::vector<std::pair<std::string, Peek>> found;
  const auto deadline = std::chrono::steady_clock::now() + kDyingWriterLimit;
  for (const std::string& name : NoteNames(bank_dir)) {
    std::optional<Peek> peek = PeekNote(bank_dir + "/" + name);
    if (!peek && AwaitDyingWriter(bank_dir + "/" + name, index, deadline)) peek = PeekNote(bank_dir + "/" + name);
    if (!peek || peek->trust != NoteTrust::kOwn || !peek->note || peek->note->record_index != index) continue;
    found.emplace_back(name, std::move(*peek));
  }
  std::stable_partition(found.begin(), found.end(),
                        [](const auto& one) { return one.second.note->stage == NoteStage::kPrepared; });
  return found;
}

// Judges every unmarked note on record `index` (whose lock the caller holds) by the
// record as it stands now, before any of them is settled, and writes the judgement on
// each: the undo of one note moves the record, and another unmarked note judged after
// it would be taken for banked (two can stand on one record when a door failed its
// mark and the next door's move was killed). The notes are those of this user, and,
// when this process is root, other users' too: root rewrites the record past those,
// which a child as their owner settles later. A note held by another process (a live
// or dying writer) is not judged here.
void JudgeNotesOnRecord(const std::string& bank_dir, int64_t index, HeldRecord& record) {
  formats::RawBankRecord raw{};
  if (!record.Read(raw)) return;
  const formats::BankRecord found = formats::DecodeBankRecord(raw);
  const bool root = ::geteuid() == 0;
  for (const std::string& name : NoteNames(bank_dir)) {
    const std::string path = bank_dir + "/" + name;
    const std::optional<Peek> peek = PeekNote(path);
    if (!peek || !peek->note || peek->note->record_index != index ||
        !(peek->trust == NoteTrust::kOwn || (root && peek->trust == NoteTrust::kAsItsOwner)) ||
        peek->note->stage != NoteStage::kPrepared || peek->note->reverting_from || peek->note->judged_banked) {
      continue;
    }
    const platform::file::UniqueFd held = TakeNote(path, *peek);
    if (!held.Valid()) continue;
    const std::optional<std::string> text = ReadNoteText(held.Get());
    const std::optional<Note> note = text ? ParseNote(*text) : std::nullopt;
    if (!note || note->stage != NoteStage::kPrepared || note->judged_banked || note->reverting_from) continue;
    const bool banked = found.Name == note->name && note->balance_before != note->balance_after &&
                        found.TimeStored != note->balance_before;
    static_cast<void>(AppendMarkToNoteFile(held.Get(), JudgedMarkText(banked)));
  }
}

// What became of a note settled by a child as its owner, sent back through the pipe:
// "<outcome> <acted> <action> <bank before> <bank after>\n", the failure, then each
// unfinished path, each ended by a NUL.
std::string EncodeRecovered(const Recovered& done) {
  std::string text = std::to_string(static_cast<int>(done.outcome)) + " " + (done.acted ? "1" : "0") + " " +
                     std::to_string(static_cast<int>(done.action)) + " " + std::to_string(done.bank_before) + " " +
                     std::to_string(done.bank_after) + "\n" + done.failure + '\0';
  for (const std::string& path : done.unfinished) text += path + '\0';
  return text;
}

bool DecodeRecovered(std::string_view text, Recovered& done) {
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return false;
  int outcome = 0;
  int acted = 0;
  int action = 0;
  int before = 0;
  int after = 0;
  if (std::sscanf(std::string(text.substr(0, end)).c_str(), "%d %d %d %d %d", &outcome, &acted, &action, &before,
                  &after) != 5 ||
      outcome < 0 || outcome > static_cast<int>(NoteOutcome::kRefused) || action < 0 ||
      action > static_cast<int>(RecoveryAction::kUndone)) {
    return false;
  }
  done.outcome = static_cast<NoteOutcome>(outcome);
  done.acted = acted != 0;
  done.action = static_cast<RecoveryAction>(action);
  done.bank_before = static_cast<int16_t>(before);
  done.bank_after = static_cast<int16_t>(after);
  std::vector<std::string> parts;
  for (std::size_t at = end + 1; at < text.size();) {
    const std::size_t nul = text.find('\0', at);
    if (nul == std::string_view::npos) return false;
    parts.emplace_back(text.substr(at, nul - at));
    at = nul + 1;
  }
  if (parts.empty()) return false;
  done.failure = parts.front();
  done.unfinished.assign(parts.begin() + 1, parts.end());
  return true;
}

// Root settles another user's note in a child with that user's identity, which does
// all a recovery of its own note does: it opens the bank beside the note and takes the
// record's lock, then the note's (the order of every rewrite, so no writer meets the
// note held while the record is free), settles, logs and puts the note away, and opens
// the host files itself. The note thus steers no write its owner could not make, and
// root holds no lock meanwhile. nullopt when another recoverer took the note first.
std::optional<Recovered> SettleForOwner(const std::string& bank_dir, const std::string& name, const Peek& peek) {
  const std::string path = bank_dir + "/" + name;
  const Note& note = *peek.note;
  const platform::process::AsUserResult run = platform::process::RunAsUser(
      peek.info.st_uid,
      [&] {
        LockedRecord record(bank_dir, note);
        if (!record.IsLocked()) return "!" + record.error();
        const std::optional<Peek> mine = PeekNote(path);
        if (!mine || mine->trust != NoteTrust::kOwn || !mine->note ||
            mine->note->record_index != note.record_index) {
          return std::string("=");
        }
        const std::optional<Recovered> done = SettleNoteFile(bank_dir, name, *mine, record);
        return done ? EncodeRecovered(*done) : std::string("=");
      },
      kAsOwnerLimit);
  Recovered done = Report(path, peek, NoteOutcome::kFailed);
  const std::string as_owner = "as its owner (uid " + std::to_string(peek.info.st_uid) + "): ";
  if (!run.ran) {
    // A child stopped midway left its marks on the note: the next recovery finishes it.
    done.failure = run.error + "; the note is left for a later try";
    return done;
  }
  if (run.output == "=") return std::nullopt;
  if (!run.output.empty() && run.output.front() == '!') {
    done.failure = as_owner + run.output.substr(1) + "; the note is left for a later try";
    return done;
  }
  if (!DecodeRecovered(run.output, done)) {
    done.outcome = NoteOutcome::kFailed;
    done.failure = "the recovery as uid " + std::to_string(peek.info.st_uid) + " sent back no readable result";
    return done;
  }
  if (done.acted && done.outcome == NoteOutcome::kFailed) {
    // Settled, but its owner could not remove it and emptied it: an empty note holds no
    // move, and root removes it.
    const std::optional<Peek> left = PeekNote(path);
    if (left && left->read && !left->note && left->refused.empty()) {
      const std::optional<Recovered> dropped = DropEmptyNote(bank_dir, name, *left);
      if (dropped && dropped->outcome == NoteOutcome::kHeldNothing) {
        done.outcome = NoteOutcome::kRecovered;
        done.failure.clear();
      }
    }
  }
  return done;
}

}  // namespace

bool RecoverNote(const std::string& bank_dir, const Note& note, Recovered& done) {
  LockedRecord record(bank_dir, note);
  return Settle(note, record, done, {}) == Reach::kDone;
}

std::vector<Recovered> RecoverNotesOnRecord(const std::string& bank_dir, int64_t index, HeldRecord& record) {
  std::vector<Recovered> recovered;
  // Dying writers are waited for first, so their notes are judged with the rest.
  std::vector<std::pair<std::string, Peek>> found = NotesOnRecord(bank_dir, index);
  JudgeNotesOnRecord(bank_dir, index, record);
  for (auto& [name, peek] : found) {
    // The judgement just written stands in the note read again under its lock.
    peek.note = PeekNote(bank_dir + "/" + name).value_or(Peek{}).note;
    if (!peek.note) continue;
    if (std::optional<Recovered> done = SettleNoteFile(bank_dir, name, peek, record)) {
      recovered.push_back(std::move(*done));
    }
  }
  return recovered;
}

// Each note of this user has its record locked before the note, as every rewrite of a
// record does (RecoverNotesOnRecord): the two never wait for each other, and the
// record is as the killed door left it when its notes are settled. Another user's note
// is settled by root holding no record lock: the child as that user takes it.
std::vector<Recovered> RecoverOrphanedNotes(const std::string& bank_dir) {
  std::vector<Recovered> recovered;
  std::set<std::string> reported;
  const auto add = [&](Recovered done) {
    if (reported.insert(done.note_path).second) recovered.push_back(std::move(done));
  };
  for (const std::string& name : NoteNames(bank_dir)) {
    const std::string path = bank_dir + "/" + name;
    if (reported.count(path) != 0) continue;
    std::optional<Peek> peek = PeekNote(path);
    if (!peek) continue;
    if (!peek->refused.empty()) {
      add(RefuseNote(bank_dir, name, *peek));
      continue;
    }
    if (peek->trust == NoteTrust::kOthers) {
      add(Report(path, *peek, NoteOutcome::kNotOwned));
      continue;
    }
    if (!peek->note) {
      if (std::optional<Recovered> done = DropEmptyNote(bank_dir, name, *peek)) add(std::move(*done));
      continue;
    }
    if (peek->trust == NoteTrust::kAsItsOwner) {
      if (std::optional<Recovered> done = SettleForOwner(bank_dir, name, *peek)) add(std::move(*done));
      continue;
    }
    const Note& note = *peek->note;
    LockedRecord record(bank_dir, note);
    if (!record.IsLocked()) {
      add(Report(path, *peek, NoteOutcome::kFailed, record.error() + "; the note is left for a later try"));
      continue;
    }
    const int64_t index = note.record_index;
    peek.reset();
    for (Recovered& done : RecoverNotesOnRecord(bank_dir, index, record)) add(std::move(done));
  }
  std::sort(recovered.begin(), recovered.end(),
            [](const Recovered& a, const Recovered& b) { return a.note_path < b.note_path; });
  return recovered;
}

}  // namespace journal
