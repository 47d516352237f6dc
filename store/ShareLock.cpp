// Sharing and lock waits over the DOS file calls of the platform, by the bank file's
// conflict rule: a sharing conflict is waited out, any other failure returns at once.
#include "store/ShareLock.h"

#include "store/ConflictWait.h"
#include "store/RegionLock.h"
#include "platform/dos/DosFile.h"

namespace store {

namespace {

// One setting for the whole process; while it is null the platform is asked.
ShareCheck share_check = nullptr;

// Closes whatever the object held before, so a ShareFile can be reused without leaking its handle.
// The name stays bound even when the open that follows fails.
void Bind(ShareFile& file, std::string_view name, uint16_t record_size) {
  file.Close();
  file.name = std::string(name);
  file.record_size = record_size;
  file.last_error = 0;
}

// The one place that sets open, reached only after DOS gave a handle, so Close never acts on a
// number that was not opened.
void Opened(ShareFile& file, uint16_t handle) {
  file.handle = handle;
  file.open = true;
  file.last_error = platform::dos::kErrNone;
}

// Runs one open-like call again while it reports a sharing conflict.
template <typename Attempt>
bool WithSharingRetries(ShareFile& file, Attempt attempt) {
  uint16_t handle = 0;
  // No notice is passed, so waits for an open or create are silent, unlike lock waits. A failure
  // leaves open false and the last DOS result in last_error.
  file.last_error = RetrySharingConflicts([&] { return attempt(handle); });
  if (file.last_error != platform::dos::kErrNone) return false;
  Opened(file, handle);
  return true;
}

// Expects Bind to have run, as it opens file.name; CreateThenReopen relies on this to open again
// without binding.
bool OpenInMode(ShareFile& file, uint8_t mode) {
  return WithSharingRetries(
      file, [&](uint16_t& handle) { return platform::dos::DosOpen(file.name, mode, handle); });
}

// The create call holds the file in compatibility mode; it is closed at once and the
// file opened again in the mode asked for.
template <typename CreateCall>
bool CreateThenReopen(ShareFile& file, uint8_t mode, CreateCall create) {
  const bool created = WithSharingRetries(file, [&](uint16_t& handle) { return create(file.name, handle); });
  if (!created) return false;
  // Close leaves the name in place for the reopen. Between the two calls the file is not held, so
  // another process may open it first; the reopen then waits out a conflict.
  file.Close();
  return OpenInMode(file, mode);
}

}  // namespace

// The close result is lost here; a caller that needs it must call Close itself.
ShareFile::~ShareFile() { Close(); }

uint16_t ShareFile::Close() {
  if (!open) return platform::dos::kErrNone;
  // Cleared before the DOS call, so even after a failed close the destructor does not close the
  // same number again, which may by then belong to another file.
  open = false;
  const uint16_t result = platform::dos::DosClose(handle);
  handle = 0;
  return result;
}

bool OpenInMode(ShareFile& file, std::string_view name, uint16_t record_size, uint8_t mode) {
  Bind(file, name, record_size);
  return OpenInMode(file, mode);
}

bool ShareInstalled() { return share_check ? share_check() : platform::dos::ShareLoaded(); }

void SetShareCheck(ShareCheck check) { share_check = check; }

bool ShareOpen(ShareFile& file, std::string_view name, uint16_t record_size, uint8_t access, uint8_t sharing) {
  Bind(file, name, record_size);
  if (ShareInstalled()) return OpenInMode(file, static_cast<uint8_t>(access | sharing));
  // Without SHARE: the run-time library's default mode, read/write compatibility.
  uint16_t handle = 0;
  // A single attempt: without SHARE a conflict is not waited out, and access and sharing are
  // ignored.
  file.last_error = platform::dos::DosOpen(
      file.name, platform::dos::kAccessReadWrite | platform::dos::kShareCompatibility, handle);
  if (file.last_error != platform::dos::kErrNone) return false;
  Opened(file, handle);
  return true;
}

bool ShareCreate(ShareFile& file, std::string_view name, uint16_t record_size, uint8_t access, uint8_t sharing) {
  Bind(file, name, record_size);
  if (ShareInstalled()) {
    return CreateThenReopen(file, static_cast<uint8_t>(access | sharing),
                            [](const std::string& n, uint16_t& h) { return platform::dos::DosCreate(n, h); });
  }
  // Without SHARE the handle from the create is kept as it is, with no close and reopen.
  uint16_t handle = 0;
  file.last_error = platform::dos::DosCreate(file.name, handle);
  if (file.last_error != platform::dos::kErrNone) return false;
  Opened(file, handle);
  return true;
}

// The test for an existing file and the creation are one DOS call, so when several nodes start
// together only one creates it. kErrFileExists is not a sharing conflict, so the others get it at
// once.
bool ShareCreateNew(ShareFile& file, std::string_view name, uint16_t record_size, uint8_t access, uint8_t sharing) {
  Bind(file, name, record_size);
  if (ShareInstalled()) {
    return CreateThenReopen(
        file, static_cast<uint8_t>(access | sharing),
        [](const std::string& n, uint16_t& h) { return platform::dos::DosCreateNew(n, h); });
  }
  uint16_t handle = 0;
  file.last_error = platform::dos::DosCreateNew(file.name, handle);
  if (file.last_error != platform::dos::kErrNone) return false;
  Opened(file, handle);
  return true;
}

uint16_t LockRegion(uint16_t handle, uint32_t offset, uint32_t length, const WaitNotice* notice) {
  // 0 here means that the caller may go on, not that the range is held.
  if (!ShareInstalled()) return 0;
  return LockRange(handle, offset, length, notice);
}

uint16_t LockRegionShared(uint16_t handle, uint32_t offset, uint32_t length, const WaitNotice* notice) {
  if (!ShareInstalled()) return 0;
  return LockRangeShared(handle, offset, length, notice);
}

void UnlockRegion(uint16_t handle, uint32_t offset, uint32_t length) {
  // SHARE is asked about again here, so its answer must not change between lock and unlock, or the
  // range stays locked until the handle is closed.
  if (ShareInstalled()) UnlockRange(handle, offset, length);
}

uint16_t FileHandle(const ShareFile& file) { return file.handle; }

}  // namespace store
