// Record reads and rewrites of the bank file under the door's record locks.
#include "editor/EditorBank.h"

#include "formats/BankLayout.h"
#include "store/ConflictWait.h"
#include "store/RegionLock.h"
#include "journal/Recovery.h"
#include "platform/dos/DosFile.h"

namespace editor {
namespace dos = platform::dos;

BankFile::~BankFile() { Close(); }

BankOpenResult BankFile::Open(std::string_view dos_name) {
  Close();
  name_ = std::string(dos_name);
  const uint8_t mode = dos::kAccessReadWrite | dos::kShareDenyNone;
  uint16_t handle = 0;
  const uint16_t result = store::RetrySharingConflicts([&] { return dos::DosOpen(dos_name, mode, handle); });
  if (result == dos::kErrNone) {
    handle_ = handle;
    open_ = true;
    return BankOpenResult::kOpened;
  }
  if (result == dos::kErrFileNotFound || result == dos::kErrPathNotFound) return BankOpenResult::kMissing;
  return BankOpenResult::kFailed;
}

int32_t BankFile::RecordCount() {
  if (!open_) return -1;
  uint64_t size = 0;
  if (!formats::BankFileSize(handle_, size)) return -1;
  return static_cast<int32_t>(formats::WholeRecords(size));
}

bool BankFile::Lock(uint32_t offset, bool shared) {
  busy_ = false;
  if (!dos::ShareLoaded()) return true;
  const uint16_t result = shared ? store::LockRangeShared(handle_, offset, kBankRecordSize, &busy_notice_)
                                 : store::LockRange(handle_, offset, kBankRecordSize, &busy_notice_);
  busy_ = result != dos::kErrNone;
  return !busy_;
}

bool BankFile::ReadBatch(int32_t first, store::RecordBatch& batch) {
  busy_ = false;
  if (!open_) return false;
  const store::ScanResult result = store::ReadRecordBatch(handle_, first, dos::ShareLoaded(), batch, &busy_notice_);
  busy_ = result == store::ScanResult::kLockFailed;
  return result == store::ScanResult::kDone;
}

bool BankFile::StillTheNamedFile() {
  bool same = false;
  return open_ && dos::DosSameFile(handle_, name_, same) == dos::kErrNone && same;
}

void BankFile::Unlock(uint32_t offset) {
  if (dos::ShareLoaded()) store::UnlockRange(handle_, offset, kBankRecordSize);
}

// Reads the 260 bytes of a record; the caller holds its lock.
bool BankFile::ReadRaw(int32_t index, RawBankRecord& raw) {
  if (!formats::SeekToRecord(handle_, index)) return false;
  uint16_t bytes_read = 0;
  if (dos::DosRead(handle_, raw.data(), kBankRecordSize, bytes_read) != dos::kErrNone) return false;
  return bytes_read == kBankRecordSize;
}

bool BankFile::ReadRecord(int32_t index, BankRecord& record) {
  if (!open_ || !formats::ValidRecordIndex(index)) return false;
  const auto offset = static_cast<uint32_t>(formats::RecordOffset(index));
  if (!Lock(offset, true)) return false;
  RawBankRecord raw{};
  const bool read = ReadRaw(index, raw);
  Unlock(offset);
  if (read) record = DecodeBankRecord(raw);
  return read;
}

namespace {

// A record the editor holds under the writer's lock, as recovery reads and writes it.
class LockedRecord final : public journal::HeldRecord {
 public:
  LockedRecord(uint16_t handle, int32_t index) : handle_(handle), index_(index) {}
  bool Read(formats::RawBankRecord& raw) override {
    uint16_t bytes_read = 0;
    return formats::SeekToRecord(handle_, index_) &&
           dos::DosRead(handle_, raw.data(), kBankRecordSize, bytes_read) == dos::kErrNone &&
           bytes_read == kBankRecordSize;
  }
  bool Write(const formats::RawBankRecord& raw) override {
    uint16_t written = 0;
    return formats::SeekToRecord(handle_, index_) &&
           dos::DosWrite(handle_, raw.data(), kBankRecordSize, written) == dos::kErrNone &&
           written == kBankRecordSize && dos::DosCommit(handle_) == dos::kErrNone;
  }

 private:
  uint16_t handle_;
  int32_t index_;
};

}  // namespace

bool BankFile::RewriteTimeStored(int32_t index, int16_t time_stored, BankRecord& record,
                                 int16_t* time_before) {
  if (!open_ || !formats::ValidRecordIndex(index)) return false;
  const auto offset = static_cast<uint32_t>(formats::RecordOffset(index));
  if (!Lock(offset, false)) return false;
  // A killed door's notes on the record are settled first, under the same lock, so
  // they are judged from the record as the door left it and the sysop's value stands.
  LockedRecord held(handle_, index);
  static_cast<void>(journal::RecoverNotesOnRecord(notes_dir_, index, held));
  RawBankRecord raw{};
  bool done = ReadRaw(index, raw);
  int16_t replaced = 0;
  if (done) {
    replaced = DecodeBankRecord(raw).TimeStored;
    EncodeTimeStored(raw, time_stored);
    uint16_t written = 0;
    done = formats::SeekToRecord(handle_, index) &&
           dos::DosWrite(handle_, raw.data(), kBankRecordSize, written) == dos::kErrNone &&
           written == kBankRecordSize && dos::DosCommit(handle_) == dos::kErrNone;
  }
  Unlock(offset);
  if (done) {
    record = DecodeBankRecord(raw);
    if (time_before != nullptr) *time_before = replaced;
  }
  return done;
}

bool BankFile::Close() {
  if (!open_) return true;
  open_ = false;
  return dos::DosClose(handle_) == dos::kErrNone;
}

}  // namespace editor
