// A DOOR.SYS handed back with a new minute balance: line 42 reads back as the balance
// written, and every byte before it stays as the BBS wrote it. The same file as WWIV's
// names a record the wwiv form could write: a user number of 1 or more and a name that
// fits the record's 31 bytes with its NUL.
#include "door/handback/DoorSysForm.h"
#include "door/handback/WwivForm.h"
#include "fuzz/FuzzSupport.h"

using door::handback::DoorSysBalance;
using door::handback::DoorSysWithBalance;
using door::handback::WwivCaller;
using door::handback::WwivCallerFromDoorSys;
using door::handback::WwivRecordLength;
using door::handback::kWwivExtraTimeOffset;
using door::handback::kWwivNameBytes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string text(fuzz::AsText(data, size));
  static_cast<void>(DoorSysBalance(text));
  std::string error;
  if (const std::optional<WwivCaller> caller = WwivCallerFromDoorSys(text, error)) {
    FUZZ_CHECK(caller->user_number >= 1 && !caller->data_dir.empty());
    FUZZ_CHECK(!caller->name.empty() && caller->name.size() < kWwivNameBytes);
  } else {
    FUZZ_CHECK(!error.empty());
  }
  if (const std::optional<int64_t> length = WwivRecordLength(text, error)) {
    FUZZ_CHECK(*length >= kWwivExtraTimeOffset + 4);
  }
  const std::optional<std::string> rewritten = DoorSysWithBalance(text, 1234);
  if (!rewritten) {
    FUZZ_CHECK(!DoorSysBalance(text).has_value());
    return 0;
  }
  FUZZ_CHECK(DoorSysBalance(*rewritten) == 1234);
  const std::size_t at = rewritten->find("1234");
  FUZZ_CHECK(at != std::string::npos && text.compare(0, at, *rewritten, 0, at) == 0);
  return 0;
}
