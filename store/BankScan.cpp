// Batches of records read under readers' locks.
#include "store/BankScan.h"

#include <algorithm>

#include "formats/BankLayout.h"
#include "store/RegionLock.h"
#include "platform/dos/DosFile.h"

namespace store {
using formats::kBankRecordSize;
using formats::RawBankRecord;

namespace {

// Reads length bytes at the handle's position in DOS reads; bytes_read stops short at
// the end of the file.
bool ReadWhole(uint16_t handle, uint8_t* into, uint32_t length, uint32_t& bytes_read) {
  constexpr uint32_t kReadBytes = static_cast<uint32_t>(kRecordsPerRead) * kBankRecordSize;
  bytes_read = 0;
  while (bytes_read < length) {
    const auto count = static_cast<uint16_t>(std::min(kReadBytes, length - bytes_read));
    uint16_t got = 0;
    if (platform::dos::DosRead(handle, into + bytes_read, count, got) != platform::dos::kErrNone)
      return false;
    bytes_read += got;
    if (got < count) break;
  }
  return true;
}

// Takes a reader's lock on the batch's leading records: all of them when no writer
// holds one, else the first half that is free (halving while the try fails), down to
// the first record alone, which is waited for. records becomes the count locked.
bool LockLeadingRecords(uint16_t handle, uint32_t offset, size_t& records, const WaitNotice* notice) {
  for (; records > 1; records /= 2) {
    if (TryLockRangeShared(handle, offset, static_cast<uint32_t>(records * kBankRecordSize))) return true;
  }
  return LockRangeShared(handle, offset, kBankRecordSize, notice) == platform::dos::kErrNone;
}

}  // namespace

ScanResult ReadRecordBatch(uint16_t handle, int64_t first, bool locking, RecordBatch& batch,
                           const WaitNotice* notice) {
  batch.count = 0;
  batch.last_bytes = kBankRecordSize;
  batch.at_end = true;
  uint64_t size = 0;
  if (!formats::BankFileSize(handle, size)) return ScanResult::kReadFailed;
  // The lock covers records the file holds now and no byte past them, so a node that
  // holds the slot past the end for its new record keeps no reader waiting.
  const int64_t present = formats::RecordsCountingTail(size) - first;
  if (!formats::ValidRecordIndex(first) || present <= 0) return ScanResult::kDone;
  const auto reachable = static_cast<size_t>(std::min<int64_t>(formats::kMaxRecordIndex - first + 1, present));
  size_t records = std::min<size_t>(kScanBatchRecords, reachable);
  const auto offset = static_cast<uint32_t>(formats::RecordOffset(first));
  if (batch.records.size() < records) batch.records.resize(records);
  if (locking && !LockLeadingRecords(handle, offset, records, notice)) return ScanResult::kLockFailed;
  const auto length = static_cast<uint32_t>(records * kBankRecordSize);
  uint32_t bytes_read = 0;
  // The records are plain bytes, read straight into place.
  auto* into = reinterpret_cast<uint8_t*>(batch.records.data());
  const bool read = formats::SeekTo(handle, offset) && ReadWhole(handle, into, length, bytes_read);
  if (locking) UnlockRange(handle, offset, length);
  if (!read) return ScanResult::kReadFailed;
  batch.count = (bytes_read + kBankRecordSize - 1) / kBankRecordSize;
  batch.at_end = records == reachable || bytes_read < length;
  const uint32_t cut = bytes_read % kBankRecordSize;
  if (cut != 0) {
    RawBankRecord& last = batch.records[batch.count - 1];
    std::fill(last.begin() + cut, last.end(), 0);
    batch.last_bytes = cut;
  }
  return ScanResult::kDone;
}

}  // namespace store
