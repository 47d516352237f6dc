// One file of fixed 260-byte records (the bank file minvault.dat) through one DOS
// handle: opened deny-none, records locked for a reader or for the writer by the
// sharing rule (store/ShareLock: no locks without SHARE), read, written and flushed
// one at a time, and read many at a time for a search (store/BankScan). The door, the
// editor and the journal's recovery all read and write the bank through it, so the
// record protocol is written once. It prints nothing; callers choose their messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/BankRecord.h"
#include "store/BankScan.h"
#include "store/ConflictWait.h"
#include "store/ShareLock.h"

namespace store {

enum class RecordLock { kReader, kWriter };

class RecordFile {
 public:
  RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Opens an existing file with the DOS access given, sharing deny-none, waiting out
  // sharing conflicts; false with LastError() set (kErrFileNotFound: no such file).
  bool Open(std::string_view dos_name, uint8_t access);
  // The door's open (store/ShareOpen): as Open with SHARE, else once in the run-time
  // library's read/write compatibility mode.
  bool OpenAsTheDoor(std::string_view dos_name, uint8_t access);
  // Creates the file only when none exists, then holds it open as OpenAsTheDoor does;
  // an existing file is left untouched and gives false with kErrFileExists.
  bool CreateNew(std::string_view dos_name, uint8_t access);
  // The DOS result of the last open or create.
  uint16_t LastError() const { return file_.last_error; }
  bool IsOpen() const { return file_.open; }
  uint16_t Handle() const { return file_.handle; }
  const std::string& Name() const { return file_.name; }
  // The DOS result of the close (0 when it was not open).
  uint16_t Close() { return file_.Close(); }

  // Locks record index's 260 bytes, waiting out other holders within the bound;
  // 0, or the DOS error once the wait is spent (or for an index no offset reaches).
  // Without SHARE nothing is locked and 0 is returned.
  uint16_t Lock(int64_t index, RecordLock kind, const WaitNotice* notice = nullptr);
  void Unlock(int64_t index);

  // Reads record index (the caller holds its lock) into raw, its bytes followed by
  // zeros when the file ends inside it; bytes_read 0 past the end.
  bool Read(int64_t index, formats::RawBankRecord& raw, uint16_t& bytes_read);
  // The same, true only when all 260 bytes were there.
  bool ReadWhole(int64_t index, formats::RawBankRecord& raw);
  // Writes all 260 bytes of record index, flushed to the disk when flush is true.
  bool Write(int64_t index, const formats::RawBankRecord& raw, bool flush);
  // Flushes the file's data to the disk.
  bool Flush();
  // Puts back the first count bytes that record index held before a failed write, and
  // cuts the file after them when the record was short. Runs on a failing disk, so
  // its own results are not examined.
  void PutBack(int64_t index, const formats::RawBankRecord& bytes, uint16_t count);

  // The file's size now; false when it cannot be had.
  bool Size(uint64_t& size);
  // The device and inode of the open file, to tell it from whatever a name leads to.
  bool FileId(uint64_t& device, uint64_t& inode);
  // Whether the open file is still the one its name leads to (not replaced by a
  // restored backup, say); false also when that cannot be told.
  bool StillTheNamedFile();
  // Records from first, read a batch at a time under readers' locks (store/BankScan),
  // by the sharing rule.
  ScanResult ReadBatch(int64_t first, RecordBatch& batch, const WaitNotice* notice = nullptr);
  template <typename Visit>
  ScanResult Scan(int64_t first, Visit&& visit, const WaitNotice* notice = nullptr) {
    return ScanRecords(Handle(), first, ShareInstalled(), std::forward<Visit>(visit), notice);
  }

 private:
  ShareFile file_;
};

}  // namespace store
