// The bank file minvault.dat: finding or creating the caller's record, reading it,
// and applying a transaction to it. Every write holds the writer's region lock on its
// record's 260 bytes; a rewrite is flushed before the lock is released, a new record
// (no minutes yet) before its first rewrite. Reads take readers' locks, which other
// readers share (the search reads many records at a time).
#include "door/Bank.h"

#include <algorithm>
#include <optional>

#include "door/DoorState.h"
#include "door/FatalError.h"
#include "door/TransactionJournal.h"
#include "door/TransactionLog.h"
#include "doorkit/Output.h"
#include "formats/BankLayout.h"
#include "formats/BankPlace.h"
#include "journal/Recovery.h"
#include "store/RecordFile.h"
#include "platform/Halt.h"
#include "platform/dos/DosFile.h"
#include "platform/dos/HostOpen.h"
#include "platform/text/UpperCase.h"

namespace door {

namespace {

// The caller's record was appended by this door and not yet flushed (see
// WriteRecordAt): the first rewrite flushes it before anything is noted of a change.
bool appended_unflushed = false;

constexpr const char* kBankFileName = "minvault.dat";
// The bank file in the bank's directory (formats/BankPlace).
std::string BankName() { return formats::BankFileIn(kBankFileName); }
constexpr uint8_t kModeReadWrite = platform::dos::kAccessReadWrite;
constexpr uint8_t kModeRead = platform::dos::kAccessRead;
using formats::kMaxRecordIndex;

constexpr const char* kUnableToOpen = "Unable to open: MINVAULT.DAT!";
constexpr const char* kCreationError = "File Creation error: MINVAULT.DAT!";
constexpr const char* kReadError = "Read error: MINVAULT.DAT!";
constexpr const char* kWriteError = "Write error: MINVAULT.DAT!";
constexpr const char* kCloseError = "Error closing file: MINVAULT.DAT!";

using RecordBytes = formats::RawBankRecord;

[[noreturn]] void BankFailure(const std::string& message) {
  doorkit::DoorColor(12, 0);
  doorkit::DoorWriteLn(message);
  doorkit::DoorColor(7, 0);
  TellSysopWithoutScreen(message);
  LogBankFailure(message);
  platform::Halt(0);
}

// A new bank is never made in silence: a set-up that runs the door in the wrong
// directory shows it on the sysop's screen and in the new bank's log.
void AnnounceNewBank() {
  const std::string directory = formats::AbsoluteBankDirectory();
  const int16_t foreground = doorkit::DoorFg();
  const int16_t background = doorkit::DoorBg();
  doorkit::LocalColor(14, 0);
  doorkit::LocalWrite("\r\nNew, empty bank file made in " + directory + "\r\n");
  doorkit::LocalColor(foreground, background);
  LogNewBank(directory);
}

// A record number whose 260 bytes a 32-bit file offset reaches.
bool ValidRecordIndex() { return formats::ValidRecordIndex(RecordIndex); }

BankRecordData NewRecord() {
  BankRecordData record;
  record.Name = AccountName;
  record.HostWord = NodeRecord.HostWord;
  record.TimeStored = 0;
  return record;
}

// A rewrite counts as written once it is on the disk (flush true). A new record holds
// no minutes, so it is not waited for: the first rewrite of it, or any other flush of
// the file, takes it to the disk, and one lost with the machine is appended again by
// the caller's next call.
bool WriteRecordAt(store::RecordFile& bank, int64_t index, const BankRecordData& record, bool flush) {
  return bank.Write(index, formats::EncodeBankRecord(record), flush);
}

// Opens the bank file for the search, creating it when none exists. Only a file this
// call created itself is new; a file another node created meanwhile is searched.
bool OpenOrCreateBank(store::RecordFile& bank) {
  RequireWritableBank();
  if (bank.OpenAsTheDoor(BankName(), kModeReadWrite)) return false;
  if (bank.LastError() != platform::dos::kErrFileNotFound) BankFailure(kUnableToOpen);
  if (bank.CreateNew(BankName(), kModeReadWrite)) return true;
  if (bank.LastError() != platform::dos::kErrFileExists) BankFailure(kCreationError);
  if (!bank.OpenAsTheDoor(BankName(), kModeReadWrite)) BankFailure(kUnableToOpen);
  return false;
}

// The first record from `next` on whose name belongs to the caller, read under
// readers' locks many records at a time; -1 when the file ends first, with next then
// the slot after the last record read. The upper-cased name stays in BankRecord until
// ReadAccount reads the record again.
int64_t SearchFrom(store::RecordFile& bank, int64_t& next) {
  int64_t found = -1;
  const store::ScanResult result = bank.Scan(next, [&](const store::ScannedRecord& record) {
    next = record.index + 1;
    if (!formats::RawNameBelongsTo(record.raw, AccountName)) return true;
    BankRecord = formats::DecodeBankRecord(record.raw);
    BankRecord.Name = platform::text::UpperStr(BankRecord.Name);
    found = record.index;
    return false;
  });
  if (result != store::ScanResult::kDone) BankFailure(kReadError);
  return found;
}

}  // namespace

// A bank file, or a directory to create it in, that this process may not write is
// said at once with the host's reason: the sharing waits would only delay it.
void RequireWritableBank() {
  if (std::string problem; !platform::dos::HostFileWritable(BankName(), problem)) {
    BankFailure(std::string(platform::dos::HostFileMissing(BankName()) ? kCreationError : kUnableToOpen) +
                " (" + problem + ")");
  }
}


// Searches the records in file order and appends the caller when none matches. The
// slot for a new record is locked and then checked to be still past the end, so two
// nodes appending at once never write the same slot: the later one finds the other's
// record there and searches on from it.
void FindOrCreateAccount() {
  appended_unflushed = false;
  store::RecordFile bank;
  const bool created = OpenOrCreateBank(bank);
  if (created) AnnounceNewBank();

  for (int64_t index = 0;;) {
    const int64_t found = SearchFrom(bank, index);
    if (found >= 0) {
      RecordIndex = static_cast<int32_t>(found);
      break;
    }
    // index is now the first slot past the records read: the caller's record goes
    // there unless another node appended meanwhile.
    if (index > kMaxRecordIndex) BankFailure(kWriteError);
    if (bank.Lock(index, store::RecordLock::kWriter) != 0) {
      BankFailure(created && index == 0 ? kReadError : kWriteError);
    }
    RecordBytes bytes{};
    uint16_t bytes_read = 0;
    if (!bank.Read(index, bytes, bytes_read)) {
      bank.Unlock(index);
      BankFailure(kReadError);
    }
    if (bytes_read > 0) {
      bank.Unlock(index);
      continue;  // another node's record: the search goes on from it
    }
    BankRecord = NewRecord();
    RecordIndex = static_cast<int32_t>(index);
    const bool written = WriteRecordAt(bank, index, BankRecord, false);
    appended_unflushed = written;
    // The slot is still locked, so no other node appends while a part written
    // before the failure is cut away again: the file keeps whole records.
    if (!written) bank.PutBack(index, bytes, 0);
    bank.Unlock(index);
    if (!written) {
      if (created && index == 0) {
        // The first record of a file this node made: the door goes on.
        doorkit::DoorColor(12, 0);
        doorkit::DoorWriteLn(kWriteError);
        doorkit::DoorColor(7, 0);
        bank.Close();
        return;
      }
      BankFailure(kWriteError);
    }
    break;
  }
  const uint16_t closed = bank.Close();
  if (closed != platform::dos::kErrNone && !(created && RecordIndex == 0)) BankFailure(kCloseError);
}

namespace {

// Locks the caller's record (a reader's lock to read it only, the writer's lock to
// rewrite it) and reads it; a failure of either ends the door with the read error,
// the lock released first. Returns the bytes read (0 past the end).
uint16_t LockAndReadRecord(store::RecordFile& bank, RecordBytes& bytes, bool for_rewrite) {
  if (!ValidRecordIndex()) BankFailure(kReadError);
  const store::RecordLock kind = for_rewrite ? store::RecordLock::kWriter : store::RecordLock::kReader;
  if (bank.Lock(RecordIndex, kind) != 0) BankFailure(kReadError);
  uint16_t bytes_read = 0;
  if (!bank.Read(RecordIndex, bytes, bytes_read)) {
    bank.Unlock(RecordIndex);
    BankFailure(kReadError);
  }
  return bytes_read;
}

}  // namespace

void ReadAccount() {
  store::RecordFile bank;
  if (!bank.OpenAsTheDoor(BankName(), kModeRead)) BankFailure(kReadError);
  RecordBytes bytes{};
  const uint16_t bytes_read = LockAndReadRecord(bank, bytes, false);
  // Nothing at the record's place is no failure: BankRecord keeps what it held.
  if (bytes_read > 0) BankRecord = formats::DecodeBankRecord(bytes);
  bank.Unlock(RecordIndex);
  if (bank.Close() != platform::dos::kErrNone) BankFailure(kCloseError);
}

int16_t BankApplicableChange(int16_t time_stored, int16_t change) {
  if (change < 0) {
    // A withdrawal takes what is there and never more.
    const int16_t available = std::max<int16_t>(time_stored, 0);
    return static_cast<int16_t>(-std::min<int32_t>(-int32_t{change}, available));
  }
  // A deposit stops at the 16-bit top instead of wrapping to a negative balance.
  const int32_t room = std::max<int32_t>(0, INT16_MAX - int32_t{time_stored});
  return static_cast<int16_t>(std::min<int32_t>(change, room));
}

namespace {

// Re-reads the record under its lock and writes it back with the balance that
// new_balance gives for the record found (Name and HostWord as on disk); nullopt from
// new_balance, or false from before_write, leaves the record as it is. Returns the
// balance found; BankRecord then holds the record as it stands on disk.
template <typename NewBalance>
ExactChange RewriteAccount(NewBalance new_balance, const BeforeBankWrite& before_write,
                           const AfterBankWrite& after_write) {
  store::RecordFile bank;
  if (!bank.OpenAsTheDoor(BankName(), kModeReadWrite)) BankFailure(kUnableToOpen);
  RecordBytes bytes{};
  uint16_t bytes_read = LockAndReadRecord(bank, bytes, true);
  // A journal note of the change must never name a record the disk may not hold.
  if (appended_unflushed) {
    if (!bank.Flush()) {
      bank.Unlock(RecordIndex);
      BankFailure(kWriteError);
    }
    appended_unflushed = false;
  }
  journal::HeldFileRecord held(bank, RecordIndex);
  if (SettleNotesOnRecord(RecordIndex, held) && !bank.Read(RecordIndex, bytes, bytes_read)) {
    bank.Unlock(RecordIndex);
    BankFailure(kReadError);
  }
  // A record missing from the file (cut away meanwhile) is rebuilt from memory.
  BankRecordData record = bytes_read > 0 ? formats::DecodeBankRecord(bytes) : BankRecord;
  ExactChange result;
  result.before = record.TimeStored;
  result.after = record.TimeStored;
  const std::optional<int16_t> balance = new_balance(record.TimeStored);
  if (!balance || (before_write && !before_write(record.TimeStored, *balance))) {
    bank.Unlock(RecordIndex);
    BankRecord = record;
    bank.Close();
    return result;
  }
  record.TimeStored = *balance;
  // Flushed: the bank holds the move before its note is marked banked and before any
  // file can tell the host of it (a host told of a move the bank lost would be given
  // minutes twice).
  if (!WriteRecordAt(bank, RecordIndex, record, true)) {
    // The record goes back to what it held before this write: a failed write
    // changes nothing on disk, and the node time has not moved for it.
    bank.PutBack(RecordIndex, bytes, bytes_read);
    // Whether the record now holds its old bytes is not examined: a note of this
    // move goes to a recovery, which judges it from the record as it is left.
    const bool left = LeaveTransactionToRecovery();
    bank.Unlock(RecordIndex);
    if (left) RecoverOrphanedTransactions();
    BankFailure(kWriteError);
  }
  if (after_write) after_write();
  bank.Unlock(RecordIndex);
  BankRecord = record;
  bank.Close();  // the record is on disk already; a failed close loses nothing
  result.applied = true;
  result.after = record.TimeStored;
  return result;
}

}  // namespace

// A change the balance cannot take whole is cut to what it can take, and the part
// applied is returned.
int16_t WriteAccount(int16_t change) {
  const ExactChange done = RewriteAccount(
      [change](int16_t stored) -> std::optional<int16_t> {
        return static_cast<int16_t>(stored + BankApplicableChange(stored, change));
      },
      {}, {});
  return static_cast<int16_t>(done.after - done.before);
}

ExactChange WriteAccountExact(int16_t change, int16_t max_balance, const BeforeBankWrite& before_write,
                              const AfterBankWrite& after_write) {
  return RewriteAccount(
      [change, max_balance](int16_t stored) -> std::optional<int16_t> {
        const int32_t balance = int32_t{stored} + change;
        if (change < 0 && balance < 0) return std::nullopt;
        if (change > 0 && balance > std::min<int32_t>(max_balance, INT16_MAX)) return std::nullopt;
        return static_cast<int16_t>(balance);
      },
      before_write, after_write);
}

}  // namespace door
