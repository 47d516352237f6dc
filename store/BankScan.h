// Reading the bank file many records at a time: each batch is read whole under one
// reader's lock over its range, so no record is read while a writer holds it and
// other readers are never kept out. The lock is gone before the records are looked at.
// A batch that meets a writer's lock shrinks to the records before the held one, and
// the held record is waited for alone once the scan reaches it: a scan that stops
// before a held record never waits for it.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/BankRecord.h"
#include "store/ConflictWait.h"

namespace store {

// Records one DOS read of at most 65535 bytes takes.
constexpr int kRecordsPerRead = 65535 / formats::kBankRecordSize;
// Records per batch, read in DOS reads under one lock: about a MiB, so a whole bank
// of 32767 records takes 9 locks and many doors searching at once do not queue for
// the kernel's lock list, while a writer waits out no more than one batch's read.
// Larger batches leave the processor's caches and make that wait longer.
constexpr int kScanBatchRecords = 16 * kRecordsPerRead;

enum class ScanResult { kDone, kLockFailed, kReadFailed };

// Records read in one batch; the last may be a cut record, padded with zeros.
struct RecordBatch {
  std::vector<formats::RawBankRecord> records;
  size_t count = 0;
  uint32_t last_bytes = formats::kBankRecordSize;  // bytes the file held of the last record
  bool at_end = true;  // the batch ends where the file ended: no record follows it
};

// Reads up to kScanBatchRecords records from record `first` into batch: fewer at the
// end of the file (a cut last record included), and fewer when a writer holds one of
// them, down to the first record alone, which is then waited for by the conflict rule.
// Takes the readers' locks only when locking is true (SHARE loaded).
ScanResult ReadRecordBatch(uint16_t handle, int64_t first, bool locking, RecordBatch& batch,
                           const WaitNotice* notice = nullptr);

// One record of a batch: its number, its bytes (padded with zeros), and how many of
// them the file held (260, or fewer for a cut last record).
struct ScannedRecord {
  int64_t index;
  const formats::RawBankRecord& raw;
  uint32_t bytes;
};

// Calls visit (bool(const ScannedRecord&)) for every record from `first` to the end
// of the file, in file order, until visit returns false. kDone at the end or when
// visit stopped. A template, so the call per record is inlined.
template <typename Visit>
ScanResult ScanRecords(uint16_t handle, int64_t first, bool locking, Visit&& visit,
                       const WaitNotice* notice = nullptr) {
  RecordBatch batch;
  for (int64_t index = first;;) {
    const ScanResult result = ReadRecordBatch(handle, index, locking, batch, notice);
    if (result != ScanResult::kDone) return result;
    for (size_t i = 0; i < batch.count; ++i, ++index) {
      const uint32_t bytes = i + 1 == batch.count ? batch.last_bytes : formats::kBankRecordSize;
      if (!visit(ScannedRecord{index, batch.records[i], bytes})) return ScanResult::kDone;
    }
    if (batch.at_end) return ScanResult::kDone;
  }
}

}  // namespace store
