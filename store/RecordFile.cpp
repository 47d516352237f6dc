// Records read and written through one handle (see RecordFile.h).
#include "store/RecordFile.h"

#include "formats/BankLayout.h"
#include "platform/dos/DosFile.h"

namespace store {
using formats::kBankRecordSize;

// Access and sharing share one mode byte, so they are combined here. OpenInMode never asks about
// SHARE, so this access is used as given in either case.
bool RecordFile::Open(std::string_view dos_name, uint8_t access) {
  return OpenInMode(file_, dos_name, kBankRecordSize,
                    static_cast<uint8_t>(access | platform::dos::kShareDenyNone));
}

// Access and sharing go separately because ShareOpen drops both without SHARE and opens for
// reading and writing.
bool RecordFile::OpenAsTheDoor(std::string_view dos_name, uint8_t access) {
  return ShareOpen(file_, dos_name, kBankRecordSize, access, platform::dos::kShareDenyNone);
}

// With SHARE this is a create followed by a second open, so false can also mean that the new file
// exists but could not be reopened.
bool RecordFile::CreateNew(std::string_view dos_name, uint8_t access) {
  return ShareCreateNew(file_, dos_name, kBankRecordSize, access, platform::dos::kShareDenyNone);
}

uint16_t RecordFile::Lock(int64_t index, RecordLock kind, const WaitNotice* notice) {
  // The index is checked before its offset is narrowed to 32 bits, so a refused index never locks
  // some other record's bytes.
  if (!formats::ValidRecordIndex(index)) return platform::dos::kErrInvalidFunction;
  const auto offset = static_cast<uint32_t>(formats::RecordOffset(index));
  return kind == RecordLock::kReader ? LockRegionShared(file_.handle, offset, kBankRecordSize, notice)
                                     : LockRegion(file_.handle, offset, kBankRecordSize, notice);
}

void RecordFile::Unlock(int64_t index) {
  // The same test as in Lock, so an index refused there is skipped here.
  if (!formats::ValidRecordIndex(index)) return;
  UnlockRegion(file_.handle, static_cast<uint32_t>(formats::RecordOffset(index)), kBankRecordSize);
}

bool RecordFile::Read(int64_t index, formats::RawBankRecord& raw, uint16_t& bytes_read) {
  // Cleared before the seek, so a failure leaves no bytes of an earlier record. With 100 bytes
  // left in the file, raw gets those and 160 zeros.
  raw.fill(0);
  bytes_read = 0;
  if (!formats::SeekToRecord(file_.handle, index)) return false;
  // A short read is no error to DOS: true may come with bytes_read below 260, so callers needing a
  // full record use ReadWhole.
  return platform::dos::DosRead(file_.handle, raw.data(), kBankRecordSize, bytes_read) ==
         platform::dos::kErrNone;
}

bool RecordFile::ReadWhole(int64_t index, formats::RawBankRecord& raw) {
  uint16_t bytes_read = 0;
  return Read(index, raw, bytes_read) && bytes_read == kBankRecordSize;
}

bool RecordFile::Write(int64_t index, const formats::RawBankRecord& raw, bool flush) {
  if (!formats::SeekToRecord(file_.handle, index)) return false;
  uint16_t written = 0;
  if (platform::dos::DosWrite(file_.handle, raw.data(), kBankRecordSize, written) != platform::dos::kErrNone)
    return false;
  // DOS reports a full disk as a successful write of fewer bytes, so the count is checked too.
  // After false, part of the record may already be changed, which is what PutBack is for.
  return written == kBankRecordSize && (!flush || Flush());
}

bool RecordFile::Flush() { return platform::dos::DosCommit(file_.handle) == platform::dos::kErrNone; }

void RecordFile::PutBack(int64_t index, const formats::RawBankRecord& bytes, uint16_t count) {
  // Without the seek the write and the cut would land wherever the handle stood, so nothing is
  // touched.
  if (!formats::SeekToRecord(file_.handle, index)) return;
  uint16_t written = 0;
  // With count 100, 100 bytes are written and the file is cut right after them. With 0 this write
  // is skipped and the cut falls at the record's start, removing it. With 260 nothing is cut, so
  // later records stay.
  if (count > 0 &&
      platform::dos::DosWrite(file_.handle, bytes.data(), count, written) != platform::dos::kErrNone)
    return;
  // A write of 0 bytes cuts the file at the current position.
  if (count < kBankRecordSize)
    static_cast<void>(platform::dos::DosWrite(file_.handle, bytes.data(), 0, written));
  static_cast<void>(Flush());
}

bool RecordFile::Size(uint64_t& size) { return formats::BankFileSize(file_.handle, size); }

bool RecordFile::FileId(uint64_t& device, uint64_t& inode) {
  // Close sets the handle to 0, which is standard input to DOS, so open is tested before the
  // handle is used.
  return file_.open && platform::dos::DosFileId(file_.handle, device, inode) == platform::dos::kErrNone;
}

bool RecordFile::StillTheNamedFile() {
  bool same = false;
  return file_.open &&
         platform::dos::DosSameFile(file_.handle, file_.name, same) == platform::dos::kErrNone && same;
}

ScanResult RecordFile::ReadBatch(int64_t first, RecordBatch& batch, const WaitNotice* notice) {
  return ReadRecordBatch(file_.handle, first, ShareInstalled(), batch, notice);
}

}  // namespace store
