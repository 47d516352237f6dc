// Recovery of orphaned notes (see Recovery.h).
#include "journal/Recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "formats/BankLayout.h"
#include "formats/RegionLock.h"
#include "journal/HostFile.h"
#include "platform/dos/DosFile.h"
#include "platform/dos/UniqueFd.h"
#include "formats/TransactionLog.h"

namespace journal {

namespace {

namespace dos = platform::dos;

// The bank file open for one record's read and rewrite, under the record's lock.
class LockedRecord {
 public:
  LockedRecord(const std::string& bank_host_path, int64_t index) : index_(index) {
    if (!formats::ValidRecordIndex(index)) return;
    if (dos::DosOpen(bank_host_path, dos::kAccessReadWrite | dos::kShareDenyNone, handle_) != dos::kErrNone) return;
    open_ = true;
    offset_ = static_cast<uint32_t>(formats::RecordOffset(index));
    locks_ = dos::ShareLoaded();
    if (locks_ && formats::LockRange(handle_, offset_, formats::kBankRecordSize) != 0) return;
    locked_ = true;
  }
  ~LockedRecord() {
    if (locked_ && locks_) formats::UnlockRange(handle_, offset_, formats::kBankRecordSize);
    if (open_) dos::DosClose(handle_);
  }
  LockedRecord(const LockedRecord&) = delete;
  LockedRecord& operator=(const LockedRecord&) = delete;

  bool Read(formats::RawBankRecord& raw) {
    uint16_t got = 0;
    return locked_ && formats::SeekToRecord(handle_, index_) &&
           dos::DosRead(handle_, raw.data(), formats::kBankRecordSize, got) == dos::kErrNone &&
           got == formats::kBankRecordSize;
  }
  bool Write(const formats::RawBankRecord& raw) {
    uint16_t put = 0;
    return locked_ && formats::SeekToRecord(handle_, index_) &&
           dos::DosWrite(handle_, raw.data(), formats::kBankRecordSize, put) == dos::kErrNone &&
           put == formats::kBankRecordSize && dos::DosCommit(handle_) == dos::kErrNone;
  }

 private:
  int64_t index_;
  uint16_t handle_ = 0;
  uint32_t offset_ = 0;
  bool open_ = false;
  bool locks_ = false;
  bool locked_ = false;
};

bool HostFileIs(const NoteFile& file, const std::optional<std::string>& bytes) {
  const std::optional<std::string> now = ReadHostFile(file.host_path);
  if (!bytes) return !now && HostFileMissing(file.host_path);
  return now && *now == *bytes;
}

// Takes the note file's lock; false when a live door holds it. The file is checked to
// be still the one of that name, so a note another recoverer removed meanwhile is
// not recovered twice.
bool TakeOrphan(int fd, const std::string& path) {
  struct flock region {};
  region.l_type = F_WRLCK;
  region.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_SETLK, &region) != 0) return false;
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
         held.st_dev == named.st_dev;
}

std::optional<std::string> ReadFd(int fd) {
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

// The line the door writes for a move, as far as it names the move; a kept move
// whose line is in the log already is not logged again.
bool LogHoldsMove(const std::string& log_path, const Note& note) {
  const std::optional<std::string> text = ReadHostFile(log_path);
  if (!text) return false;
  platform::log::LogEntry entry;
  entry.node = note.node;
  entry.user = note.name;
  entry.event = note.event;
  entry.amount = std::abs(note.balance_after - note.balance_before);
  entry.bank = {note.balance_before, note.balance_after};
  entry.node_time = platform::log::BeforeAfter{note.node_time_before, note.node_time_after};
  // The line without its time stamp and end; it ends the line or a hand-back follows.
  std::string line = platform::log::FormatLogLine(entry, {});
  line = line.substr(line.find(" node="));
  line.pop_back();
  // Only the log's tail: the note is younger than the lines of other days.
  constexpr std::size_t kTail = 256 * 1024;
  const std::string_view tail = std::string_view(*text).substr(text->size() > kTail ? text->size() - kTail : 0);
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
  const std::string log_path = bank_dir + "/" + std::string(platform::log::kLogFileName);
  if (done.action == RecoveryAction::kKept && LogHoldsMove(log_path, note)) return;
  const int32_t move = int32_t{note.balance_after} - note.balance_before;
  platform::log::LogEntry entry;
  entry.node = note.node;
  entry.user = note.name;
  entry.event = "recovered";
  entry.amount = std::abs(move);
  if (done.action == RecoveryAction::kKept) {
    entry.bank = {note.balance_before, note.balance_after};
    entry.node_time = platform::log::BeforeAfter{note.node_time_before, note.node_time_after};
  } else {
    // Undone: what the bank kept of the move (nothing, unless the balance could not
    // give it all back).
    entry.bank = {note.balance_before, note.balance_before + move + (done.bank_after - done.bank_before)};
    entry.node_time = platform::log::BeforeAfter{note.node_time_before, note.node_time_before};
  }
  entry.handback = std::string(RecoveryActionName(done.action)) + ":" + note.event;
  // A log that cannot be written loses only the line; the files are already right.
  static_cast<void>(platform::log::AppendLogEntry(log_path, entry));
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

bool RecoverNote(const Note& note, Recovered& done) {
  done.note = note;
  LockedRecord record(note.bank_host_path, note.record_index);
  formats::RawBankRecord raw{};
  if (!record.Read(raw)) return false;
  const formats::BankRecord found = formats::DecodeBankRecord(raw);
  done.bank_before = found.TimeStored;
  done.bank_after = found.TimeStored;
  const bool same_record = found.Name == note.name;

  // Whether the bank took the change: marked, or (killed between the record's write
  // and the mark) the record no longer holds the balance from before.
  const bool banked = note.stage != NoteStage::kPrepared ||
                      (same_record && note.balance_before != note.balance_after &&
                       found.TimeStored != note.balance_before);
  if (!banked) {
    done.action = RecoveryAction::kNothing;  // the host files are written only later
    return true;
  }
  const bool host_told =
      note.stage == NoteStage::kCommitted ||
      (note.stage != NoteStage::kUndoing &&
      std::all_of(note.files.begin(), note.files.end(), [](const NoteFile& file) { return HostFileIs(file, file.after); }));
  if (host_told) {
    done.action = RecoveryAction::kKept;
    return true;
  }

  // Undone: the bank gives back the change relative to what it holds now (another
  // node may have moved minutes since), and each host file that was rewritten gets
  // its old bytes back.
  done.action = RecoveryAction::kUndone;
  // A door that was undoing itself may have given the bank its change back already:
  // then the record no longer holds the balance after.
  const bool bank_undone = note.stage == NoteStage::kUndoing && found.TimeStored != note.balance_after;
  if (same_record && !bank_undone) {
    const int32_t change = int32_t{note.balance_after} - note.balance_before;
    const int32_t restored = std::clamp<int32_t>(int32_t{found.TimeStored} - change, 0, INT16_MAX);
    formats::EncodeTimeStored(raw, static_cast<int16_t>(restored));
    if (!record.Write(raw)) return false;
    done.bank_after = static_cast<int16_t>(restored);
  }
  for (const NoteFile& file : note.files) {
    if (!HostFileIs(file, file.after)) continue;  // not rewritten, or changed by the host since
    if (file.before) {
      static_cast<void>(ReplaceHostFile(file.host_path, *file.before));
    } else {
      static_cast<void>(RemoveHostFile(file.host_path));
    }
  }
  return true;
}

std::vector<Recovered> RecoverOrphanedNotes(const std::string& bank_dir) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(bank_dir.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (IsNoteFileName(entry->d_name)) names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
  }
  std::vector<Recovered> recovered;
  for (const std::string& name : names) {
    const std::string path = bank_dir + "/" + name;
    platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (fd.Get() < 0 || !TakeOrphan(fd.Get(), path)) continue;
    const std::optional<std::string> text = ReadFd(fd.Get());
    if (!text) continue;
    const std::optional<Note> note = ParseNote(*text);
    Recovered done;
    done.note_path = path;
    if (note) {
      if (!RecoverNote(*note, done)) continue;  // the bank is out of reach: later
      LogRecovery(bank_dir, done);
    }
    // Empty, cut before its end, or recovered: the note has done its job.
    ::unlink(path.c_str());
    if (note) recovered.push_back(std::move(done));
  }
  return recovered;
}

}  // namespace journal
