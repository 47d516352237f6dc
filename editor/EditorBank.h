// The editor's access to the bank file minvault.dat: 260-byte records read under a
// reader's lock and rewritten under the writer's lock, as the door does, on a handle opened with
// sharing deny-none so door processes keep working while the editor runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "formats/BankRecord.h"
#include "store/BankScan.h"
#include "store/ConflictWait.h"
#include "store/RecordFile.h"

namespace editor {

// The record layout and codec are the bank file's own, shared with the door.
using formats::BankRecord;
using formats::DecodeBankRecord;
using formats::EncodeTimeStored;
using formats::kBankFileName;
using formats::kBankRecordSize;
using formats::RawBankRecord;

enum class BankOpenResult { kOpened, kMissing, kFailed };

class BankFile {
 public:
  BankFile() = default;
  ~BankFile();
  BankFile(const BankFile&) = delete;
  BankFile& operator=(const BankFile&) = delete;

  // Opens the file for reading and writing, sharing deny-none. kMissing only when no
  // such file exists; a file that exists but stays held or unreadable is kFailed.
  BankOpenResult Open(std::string_view dos_name = kBankFileName);
  // Opens the file of the same name again, as it stands now.
  BankOpenResult Reopen() { return Open(std::string(name_)); }

  // Whole records in the file now (a cut tail is no record); -1 when unknown.
  int32_t RecordCount();

  // Reads record index under its lock. False on any failure, a short read included.
  bool ReadRecord(int32_t index, BankRecord& record);

  // Re-reads record index under its lock, sets TimeStored, writes the record back
  // and commits it to disk before the lock is released. Name, HostWord and every
  // other byte stay as they stand on disk. record gets the record as written, and
  // time_before (when given) the balance the rewrite replaced.
  bool RewriteTimeStored(int32_t index, int16_t time_stored, BankRecord& record,
                         int16_t* time_before = nullptr);

  // Reads up to a batch of records from first, under a reader's lock, for a search.
  bool ReadBatch(int32_t first, store::RecordBatch& batch);

  // Whether the open file is still the one named minvault.dat (not replaced by a
  // restored backup, say); false also when that cannot be told.
  bool StillTheNamedFile();

  // True when the last read or rewrite failed because another process held the
  // record for the whole wait.
  bool LastFailureWasBusy() const { return busy_; }
  // Called once in a lock wait that has lasted a moment.
  void SetBusyNotice(store::WaitNotice notice) { busy_notice_ = std::move(notice); }

  bool Close();
  bool IsOpen() const { return file_.IsOpen(); }

 private:
  // A reader's lock for reads, the writer's own for rewrites.
  bool Lock(int32_t index, store::RecordLock kind);

  std::string name_{kBankFileName};
  std::string notes_dir_{"."};  // where doors keep their transaction notes: beside the bank
  store::RecordFile file_;
  bool busy_ = false;
  store::WaitNotice busy_notice_;
};

}  // namespace editor
