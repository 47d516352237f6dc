// The region-locked file unit: opens and creates files with a DOS sharing mode and
// locks byte ranges, waiting out sharing and lock conflicts (short waits that back
// off, about 60 seconds in all). Without SHARE it opens plainly and locking does
// nothing. It prints nothing; callers choose their messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/ConflictWait.h"

namespace store {

// The caller's open-file object: a DOS handle bound to a name, for fixed-size records.
// Closing is the caller's job; one left open is closed when the object goes away.
struct ShareFile {
  std::string name;
  uint16_t record_size = 0;
  uint16_t handle = 0;
  bool open = false;
  // The DOS result of the last open or create attempt (2: no such file).
  uint16_t last_error = 0;

  ShareFile() = default;
  ShareFile(const ShareFile&) = delete;
  ShareFile& operator=(const ShareFile&) = delete;
  ~ShareFile();

  // Closes the handle; the DOS result of the close (0 when it was not open).
  uint16_t Close();
};

// The SHARE installation check, made afresh on every call: the one rule for whether
// the door, the editor and recovery lock the bank's records.
bool ShareInstalled();

// Tests only: answers ShareInstalled in place of the platform (nullptr puts it back).
using ShareCheck = bool (*)();
void SetShareCheck(ShareCheck check);

// Opens in the mode asked for with SHARE; without it, in the run-time library's
// default mode, read/write compatibility, as the door's DOS original did.
bool ShareOpen(ShareFile& file, std::string_view name, uint16_t record_size, uint8_t access, uint8_t sharing);
// Opens in the mode asked for, SHARE or not, waiting out sharing conflicts.
bool OpenInMode(ShareFile& file, std::string_view name, uint16_t record_size, uint8_t mode);
// Creates the file (an existing one is emptied), then holds it open in the mode.
bool ShareCreate(ShareFile& file, std::string_view name, uint16_t record_size, uint8_t access, uint8_t sharing);
// As ShareCreate, but only when no file of that name exists: an existing file is
// left untouched and gives false with last_error kErrFileExists.
bool ShareCreateNew(ShareFile& file, std::string_view name, uint16_t record_size, uint8_t access, uint8_t sharing);

// 0 on success, else the DOS error code of the last attempt. notice, when given, is
// called once when the wait lasts long enough to be worth telling.
uint16_t LockRegion(uint16_t handle, uint32_t offset, uint32_t length, const WaitNotice* notice = nullptr);
// A reader's lock: other readers share the range, writers wait until it is released
// with UnlockRegion. 0 on success, else the DOS error code once the wait is spent.
uint16_t LockRegionShared(uint16_t handle, uint32_t offset, uint32_t length,
                          const WaitNotice* notice = nullptr);
void UnlockRegion(uint16_t handle, uint32_t offset, uint32_t length);
uint16_t FileHandle(const ShareFile& file);

}  // namespace store
