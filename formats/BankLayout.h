// Where records stand in the bank file: record n at byte n x 260, counted from the
// file's size, reached by seeks over DOS's 32-bit positions.
#pragma once

#include <cstdint>

#include "formats/BankRecord.h"

namespace formats {

// The last record whose 260 bytes a 32-bit DOS file position still reaches.
constexpr int64_t kMaxRecordIndex = (int64_t{UINT32_MAX} + 1) / kBankRecordSize - 1;

constexpr bool ValidRecordIndex(int64_t index) { return index >= 0 && index <= kMaxRecordIndex; }
// Offsets are computed in 64 bits; a valid index keeps them within 32.
constexpr uint64_t RecordOffset(int64_t index) { return static_cast<uint64_t>(index) * kBankRecordSize; }
constexpr int64_t WholeRecords(uint64_t size) { return static_cast<int64_t>(size / kBankRecordSize); }
// The bytes of a cut last record (0 when the file holds whole records only).
constexpr uint32_t TailBytes(uint64_t size) { return static_cast<uint32_t>(size % kBankRecordSize); }
// Records with a cut last record counted as one.
constexpr int64_t RecordsCountingTail(uint64_t size) {
  return static_cast<int64_t>((size + kBankRecordSize - 1) / kBankRecordSize);
}

// The size of an open file; false when it cannot be had.
bool BankFileSize(uint16_t handle, uint64_t& size);
// Moves the handle to the byte offset. DOS seeks take a signed 32-bit distance, so an
// offset past 2 GiB is reached in two steps; one past 4 GiB cannot be reached.
bool SeekTo(uint16_t handle, uint64_t offset);
inline bool SeekToRecord(uint16_t handle, int64_t index) {
  return ValidRecordIndex(index) && SeekTo(handle, RecordOffset(index));
}

}  // namespace formats
