// The door's transaction journal (see TransactionJournal.h).
#include "door/TransactionJournal.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "door/FatalError.h"
#include "doorkit/Output.h"
#include "doorkit/Session.h"
#include "formats/BankPlace.h"
#include "formats/LogFile.h"
#include "journal/Recovery.h"
#include "platform/Halt.h"
#include "platform/dos/DosPath.h"

namespace door {

namespace {

journal::OwnNote own_note;

// The bank's directory, as an absolute path so any node or the editor can follow
// the note's paths.
std::string BankDirectory() {
  std::error_code error;
  const std::filesystem::path bank =
      std::filesystem::absolute(platform::dos::HostPath(formats::BankFileIn(formats::kBankFileName)), error);
  if (error) return ".";
  return bank.parent_path().string();
}

std::string Absolute(const std::string& host_path) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(host_path, error);
  return error ? host_path : path.string();
}

void RemoveOwnNote() { own_note.Remove(); }

}  // namespace

void StartJournal() {
  const std::string directory = BankDirectory();
  static_cast<void>(journal::RecoverOrphanedNotes(directory));
  if (own_note.Create(directory, std::to_string(doorkit::Session.NodeNumber))) {
    platform::AddExitProc(RemoveOwnNote);
    return;
  }
  // A door without its note would run without crash protection: it does not run.
  const std::string reason = std::strerror(errno);
  doorkit::LocalColor(12, 0);
  doorkit::LocalWrite("\r\nNo note file can be made in " + directory + " (" + reason + ")\r\n");
  FatalErrorMessage(kFatalJournalCreate, FatalMessage(kFatalJournalCreate));
}

void RecoverOrphanedTransactions() { static_cast<void>(journal::RecoverOrphanedNotes(BankDirectory())); }

bool NoteTransaction(const NotedMove& move, const std::vector<BbsFileChange>& files) {
  if (!own_note.IsOpen()) return true;
  journal::Note note;
  note.node = std::to_string(doorkit::Session.NodeNumber);
  note.bank_host_path = Absolute(platform::dos::HostPath(formats::BankFileIn(formats::kBankFileName)));
  note.record_index = move.record_index;
  note.name = move.name;
  note.balance_before = move.before;
  note.balance_after = move.after;
  note.event = move.minutes > 0 ? "withdraw" : "deposit";
  note.node_time_before = move.node_time_before;
  note.node_time_after = static_cast<int16_t>(move.node_time_before + move.minutes);
  // A field written in place (the wwiv form's extratime) goes on the note with its
  // offset: recovery compares those bytes alone, under the host's lock.
  for (const BbsFileChange& file : files) {
    note.files.push_back({Absolute(file.host_path), file.before, file.after, file.token, file.in_place, file.offset});
  }
  // The log's size now: the move's own line, if written, comes after it.
  struct stat log {};
  const std::string log_path = BankDirectory() + "/" + std::string(formats::kLogFileName);
  if (::stat(log_path.c_str(), &log) == 0) {
    note.log_offset = log.st_size;
  } else if (errno == ENOENT) {
    note.log_offset = 0;
  }
  return own_note.Write(note);
}

bool SettleNotesOnRecord(int32_t record_index, journal::HeldRecord& record) {
  return !journal::RecoverNotesOnRecord(BankDirectory(), record_index, record).empty();
}

bool MarkTransaction(journal::NoteStage stage) { return !own_note.IsOpen() || own_note.Mark(stage); }

bool MarkStaged(const std::vector<BbsFileChange>& files) {
  if (!own_note.IsOpen()) return true;
  std::vector<journal::NoteFile> staged;
  for (const BbsFileChange& file : files) staged.push_back({file.host_path, file.before, file.after, file.token, file.in_place});
  return own_note.Mark(journal::NoteStage::kStaged, staged);
}

void ClearTransaction() {
  if (own_note.IsOpen()) static_cast<void>(own_note.Clear());
}

bool LeaveTransactionToRecovery() {
  if (!own_note.IsPending()) return false;
  own_note.Release();
  return true;
}

}  // namespace door
