// Record reads and rewrites of the bank file under the door's record locks.
#include "editor/EditorBank.h"

#include "platform/clock/Clock.h"
#include "platform/dos/DosFile.h"

namespace editor {
namespace dos = platform::dos;

namespace {

bool IsSharingConflict(uint16_t result) {
  return result == dos::kErrAccessDenied || result == dos::kErrSharingViolation ||
         result == dos::kErrCriticalGeneralFailure;
}

uint32_t RecordOffset(int32_t index) { return static_cast<uint32_t>(index) * kBankRecordSize; }

}  // namespace

BankRecord DecodeBankRecord(const RawBankRecord& raw) {
  BankRecord record;
  const size_t length = raw[0];
  record.Name.assign(reinterpret_cast<const char*>(raw.data() + 1), length);
  record.HostWord = static_cast<uint16_t>(raw[256] | (raw[257] << 8));
  record.TimeStored = static_cast<int16_t>(static_cast<uint16_t>(raw[258] | (raw[259] << 8)));
  return record;
}

void EncodeTimeStored(RawBankRecord& raw, int16_t time_stored) {
  const auto value = static_cast<uint16_t>(time_stored);
  raw[kTimeStoredOffset] = static_cast<uint8_t>(value & 0xFF);
  raw[kTimeStoredOffset + 1] = static_cast<uint8_t>(value >> 8);
}

BankFile::~BankFile() { Close(); }

BankOpenResult BankFile::Open(std::string_view dos_name) {
  Close();
  const uint8_t mode = dos::kAccessReadWrite | dos::kShareDenyNone;
  for (int attempt = 1; attempt <= kConflictAttempts; ++attempt) {
    uint16_t handle = 0;
    const uint16_t result = dos::DosOpen(dos_name, mode, handle);
    if (result == dos::kErrNone) {
      handle_ = handle;
      open_ = true;
      return BankOpenResult::kOpened;
    }
    if (result == dos::kErrFileNotFound || result == dos::kErrPathNotFound) {
      return BankOpenResult::kMissing;
    }
    if (!IsSharingConflict(result)) return BankOpenResult::kFailed;
    platform::GetClock().Delay(kConflictWaitMs);
  }
  return BankOpenResult::kFailed;
}

int32_t BankFile::RecordCount() {
  if (!open_) return -1;
  uint32_t size = 0;
  if (dos::DosSeek(handle_, 0, dos::SeekOrigin::kEnd, size) != dos::kErrNone) return -1;
  return static_cast<int32_t>(size / kBankRecordSize);
}

bool BankFile::Lock(uint32_t offset) {
  if (!dos::ShareLoaded()) return true;
  for (int attempt = 1; attempt <= kConflictAttempts; ++attempt) {
    if (dos::DosLockRegion(handle_, offset, kBankRecordSize) == dos::kErrNone) return true;
    platform::GetClock().Delay(kConflictWaitMs);
  }
  return false;
}

void BankFile::Unlock(uint32_t offset) {
  if (dos::ShareLoaded()) dos::DosUnlockRegion(handle_, offset, kBankRecordSize);
}

// Reads the 260 bytes of a record; the caller holds its lock.
bool BankFile::ReadRaw(int32_t index, RawBankRecord& raw) {
  uint32_t position = 0;
  if (dos::DosSeek(handle_, static_cast<int32_t>(RecordOffset(index)), dos::SeekOrigin::kBegin,
                   position) != dos::kErrNone) {
    return false;
  }
  uint16_t bytes_read = 0;
  if (dos::DosRead(handle_, raw.data(), kBankRecordSize, bytes_read) != dos::kErrNone) return false;
  return bytes_read == kBankRecordSize;
}

bool BankFile::ReadRecord(int32_t index, BankRecord& record) {
  if (!open_ || index < 0) return false;
  const uint32_t offset = RecordOffset(index);
  if (!Lock(offset)) return false;
  RawBankRecord raw{};
  const bool read = ReadRaw(index, raw);
  Unlock(offset);
  if (read) record = DecodeBankRecord(raw);
  return read;
}

bool BankFile::RewriteTimeStored(int32_t index, int16_t time_stored, BankRecord& record,
                                 int16_t* time_before) {
  if (!open_ || index < 0) return false;
  const uint32_t offset = RecordOffset(index);
  if (!Lock(offset)) return false;
  RawBankRecord raw{};
  bool done = ReadRaw(index, raw);
  int16_t replaced = 0;
  if (done) {
    replaced = DecodeBankRecord(raw).TimeStored;
    EncodeTimeStored(raw, time_stored);
    uint32_t position = 0;
    uint16_t written = 0;
    done = dos::DosSeek(handle_, static_cast<int32_t>(offset), dos::SeekOrigin::kBegin, position) ==
               dos::kErrNone &&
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
