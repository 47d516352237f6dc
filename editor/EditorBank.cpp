// Record reads and rewrites of the bank file under the door's record locks.
#include "editor/EditorBank.h"

#include "formats/BankLayout.h"
#include "journal/Recovery.h"
#include "platform/dos/DosFile.h"

namespace editor {

// Moves fixed-size records between the bank file and the editor over one open handle. A read takes
// a shared lock on its record's bytes, seeks, reads, unlocks and then decodes; a rewrite does the
// same under the exclusive lock, with pending notes settled first and the commit done before the
// unlock. ReadBatch leaves its locking to the scan code. The calls share open_, without which they
// fail at once, and busy_, which tells why a call failed and so has to be asked before the next
// one.
BankFile::~BankFile() { Close(); }

BankOpenResult BankFile::Open(std::string_view dos_name) {
  Close();
  name_ = std::string(dos_name);
  if (file_.Open(dos_name, platform::dos::kAccessReadWrite)) return BankOpenResult::kOpened;
  const uint16_t result = file_.LastError();
  if (result == platform::dos::kErrFileNotFound || result == platform::dos::kErrPathNotFound)
    return BankOpenResult::kMissing;
  return BankOpenResult::kFailed;
}

int32_t BankFile::RecordCount() {
  if (!IsOpen()) return -1;
  uint64_t size = 0;
  if (!file_.Size(size)) return -1;
  return static_cast<int32_t>(formats::WholeRecords(size));
}

bool BankFile::Lock(int32_t index, store::RecordLock kind) {
  busy_ = file_.Lock(index, kind, &busy_notice_) != platform::dos::kErrNone;
  return !busy_;
}

bool BankFile::ReadBatch(int32_t first, store::RecordBatch& batch) {
  busy_ = false;
  if (!IsOpen()) return false;
  const store::ScanResult result = file_.ReadBatch(first, batch, &busy_notice_);
  busy_ = result == store::ScanResult::kLockFailed;
  return result == store::ScanResult::kDone;
}

bool BankFile::StillTheNamedFile() { return file_.StillTheNamedFile(); }

bool BankFile::ReadRecord(int32_t index, BankRecord& record) {
  if (!IsOpen() || !formats::ValidRecordIndex(index)) return false;
  if (!Lock(index, store::RecordLock::kReader)) return false;
  RawBankRecord raw{};
  const bool read = file_.ReadWhole(index, raw);
  file_.Unlock(index);
  if (read) record = DecodeBankRecord(raw);
  return read;
}

bool BankFile::RewriteTimeStored(int32_t index, int16_t time_stored, BankRecord& record,
                                 int16_t* time_before) {
  if (!IsOpen() || !formats::ValidRecordIndex(index)) return false;
  if (!Lock(index, store::RecordLock::kWriter)) return false;
  // A killed door's notes on the record are settled first, under the same lock, so
  // they are judged from the record as the door left it and the sysop's value stands.
  journal::HeldFileRecord held(file_, index);
  static_cast<void>(journal::RecoverNotesOnRecord(notes_dir_, index, held));
  RawBankRecord raw{};
  bool done = file_.ReadWhole(index, raw);
  int16_t replaced = 0;
  if (done) {
    replaced = DecodeBankRecord(raw).TimeStored;
    EncodeTimeStored(raw, time_stored);
    done = file_.Write(index, raw, true);
  }
  file_.Unlock(index);
  if (done) {
    record = DecodeBankRecord(raw);
    if (time_before != nullptr) *time_before = replaced;
  }
  return done;
}

bool BankFile::Close() {
  if (!IsOpen()) return true;
  return file_.Close() == platform::dos::kErrNone;
}

}  // namespace editor
