// The door's transaction journal (see TransactionJournal.h).
//
// The waits on the disk of one transaction, in order (door/Transactions.cpp ApplyMove
// runs them; "crash" is a power loss, where what was written but not flushed may be
// lost in any order; a kill loses nothing written):
//
//  1. the note (fdatasync), and beside it each staged file's new bytes (fsync, in
//     platform/dos/FileReplace). The two order nothing between them, so the note's
//     flush runs on a thread of its own while the files are staged; the bank write
//     waits for both.
//     - the note before the bank: a crash without it leaves a bank change no note
//       describes, neither kept nor undone (minutes made or lost).
//     - the staged bytes before their rename: a crash without it can leave the
//       renamed file empty or short while the bank keeps the move.
//     The staged files' owner and mode are part of what the host reads, so theirs is
//     an fsync; the note's own metadata matters to nobody but its size, which
//     fdatasync covers.
//  2. the bank record (fsync, door/Bank.cpp), before the staged mark: a crash that
//     kept the mark but lost the record would have a recovery give back a move the
//     bank never made; and before any rename (a host told of a move the bank lost
//     gives the minutes twice).
//  3. the staged mark (fdatasync, journal/Note.cpp), before the record's lock goes
//     (afterwards the balance is no evidence of this move any more) and before the
//     first rename (a rename that survives without it would be judged never to have
//     happened and undone, while the host keeps the minutes).
//  4. each rename into place and its directory (fsync), before the note is cleared
//     (a crash that kept the clearing and lost the rename leaves the bank moved and
//     the host's file old, with nothing to tell), before the committed mark (which
//     would make a lost rename look done) and before the host may read the file, that
//     is, before the door ends. Nothing needs it sooner: while the note holds its
//     staged mark, a rename a crash lost leaves its staged name, and the move is
//     undone whole. So this flush runs on a thread of its own once the log line is
//     written, beside the caller's next screen, followed there by the committed mark
//     and the clearing; the next note, a recovery of this one and the door's end
//     wait for it. A file rewritten in place changes no name and has no directory
//     flush: its own flush, made as it is written, stands for the rename's.
//
// Nothing else waits: the committed mark and the clearing are not flushed (the staged
// names decide a crash, see journal/Note.cpp); the note file is made once per door and
// reused, so no transaction creates, renames or removes it; the log line is appended
// unflushed, as a record of what is on disk, not part of it. A kill (no power loss)
// loses nothing written, so the kill table's points are settled as before; a power
// loss between the staging and the note's flush can leave a staged file that no note
// names, a dot file beside the host's file that nothing reads.
#include "door/TransactionJournal.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "door/FatalError.h"
#include "doorkit/Output.h"
#include "doorkit/Session.h"
#include "formats/BankPlace.h"
#include "formats/LogFile.h"
#include "journal/Recovery.h"
#include "platform/Halt.h"
#include "platform/dos/DosPath.h"
#include "platform/dos/FileReplace.h"
#include "platform/file/FileCalls.h"

namespace door {

namespace {

// Keeps a note of the current bank change on disk, so that a change cut short can be settled by a
// later recovery. StartJournal settles orphaned notes and creates own_note; NoteTransaction fills
// it before a change, MarkTransaction records progress, and ClearTransaction or
// LeaveTransactionToRecovery ends it. While own_note is not open, noting and marking report
// success, so transactions run without a journal.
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

// Flushes run on one thread of the journal's own beside the door's work, one at a
// time; the door's thread touches the note again only once the last is done (Wait).
// The thread is started with the first flush and blocks every signal, so termination
// requests reach the door's own thread as before. Without a thread to be had, a flush
// runs on the door's thread.
class FlushBeside {
 public:
  ~FlushBeside() {
    static_cast<void>(Wait());
    if (!thread_.joinable()) return;
    {
      const std::lock_guard<std::mutex> guard(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  void Start(std::function<bool()> flush) {
    static_cast<void>(Wait());
    if (!StartThread()) {
      result_ = flush();
      return;
    }
    {
      const std::lock_guard<std::mutex> guard(mutex_);
      job_ = std::move(flush);
      busy_ = true;
    }
    wake_.notify_all();
  }
  // The last flush's result once it is done; true when none was started.
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return !busy_; });
    return result_;
  }

 private:
  bool StartThread() {
    if (thread_.joinable()) return true;
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    if (pthread_sigmask(SIG_SETMASK, &all, &before) != 0) return false;
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread_.joinable();
  }
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return busy_ || stopping_; });
      if (!busy_) return;
      std::function<bool()> job = std::move(job_);
      lock.unlock();
      const bool result = job();
      lock.lock();
      result_ = result;
      busy_ = false;
      wake_.notify_all();
    }
  }

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::function<bool()> job_;
  bool busy_ = false;
  bool stopping_ = false;
  bool result_ = true;
};

FlushBeside beside;
// The committed mark of a transaction whose renames' directory flushes are deferred:
// written once they are done.
bool committed_deferred = false;

// Flushes the directories of renames whose flush was deferred, now, on this thread.
void FlushDeferredNow() { platform::dos::FlushDirectories(platform::dos::TakeDeferredDirectories()); }

void RemoveOwnNote() {
  static_cast<void>(beside.Wait());
  // The host reads its files once the door has ended: every rename is on disk first.
  FlushDeferredNow();
  own_note.Remove();
}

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
  if (platform::file::PathStatus(log_path, log)) {
    note.log_offset = log.st_size;
  } else if (errno == ENOENT) {
    note.log_offset = 0;
  }
  // The last transaction's tail (its directory flushes, its mark, the clearing) is
  // done before the note is written over.
  static_cast<void>(beside.Wait());
  if (!own_note.Write(note)) return false;
  beside.Start([] { return own_note.Flush(); });
  return true;
}

bool NoteOnDisk(const std::vector<BbsFileChange>& files) {
  if (beside.Wait()) return true;
  // The disk did not take the note: the bank is not written, and what was staged
  // beside it goes again (a file rewritten in place has nothing staged).
  for (const BbsFileChange& file : files) {
    if (file.in_place || file.offset >= 0) continue;
    static_cast<void>(platform::file::Remove(platform::dos::StagedPath(file.host_path, file.token)));
  }
  return false;
}

bool SettleNotesOnRecord(int32_t record_index, journal::HeldRecord& record) {
  return !journal::RecoverNotesOnRecord(BankDirectory(), record_index, record).empty();
}

bool MarkTransaction(journal::NoteStage stage) {
  if (!own_note.IsOpen()) return true;
  // Written only after the renames' directories are flushed (see ClearTransaction):
  // on disk before them, it could make a rename a crash lost look done.
  if (stage == journal::NoteStage::kCommitted && committed_deferred) return true;
  return own_note.Mark(stage);
}

bool MarkStaged(const std::vector<BbsFileChange>& files) {
  if (!own_note.IsOpen()) return true;
  std::vector<journal::NoteFile> staged;
  for (const BbsFileChange& file : files) staged.push_back({file.host_path, file.before, file.after, file.token, file.in_place});
  if (!own_note.Mark(journal::NoteStage::kStaged, staged)) return false;
  // From here the staged names prove each rename, so the renames' directory flushes
  // may wait until the note is cleared (see the table at the top).
  platform::dos::DeferDirectoryFlushes();
  committed_deferred = true;
  return true;
}

void ClearTransaction() {
  static_cast<void>(beside.Wait());
  if (!own_note.IsOpen()) return;
  std::vector<std::string> directories = platform::dos::TakeDeferredDirectories();
  const bool committed = committed_deferred;
  committed_deferred = false;
  if (!committed) {
    static_cast<void>(own_note.Clear());
    return;
  }
  // The tail of a transaction the caller has seen done: the renames' directories
  // flushed, then the committed mark and the clearing (neither flushed). It runs
  // beside the door's next screen; the next note, a recovery of this one and the
  // door's end wait for it.
  beside.Start([directories = std::move(directories)] {
    platform::dos::FlushDirectories(directories);
    static_cast<void>(own_note.Mark(journal::NoteStage::kCommitted));
    return own_note.Clear();
  });
}

bool LeaveTransactionToRecovery() {
  static_cast<void>(beside.Wait());
  // A recovery judges by the staged names and may clear the note: the renames made so
  // far are on disk first.
  FlushDeferredNow();
  committed_deferred = false;
  if (!own_note.IsPending()) return false;
  own_note.Release();
  return true;
}

}  // namespace door
