// A DOOR.SYS handed back with a new minute balance: line 42 reads back as the balance
// written, and every byte before it stays as the BBS wrote it.
#include "door/HandbackForms.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string text(fuzz::AsText(data, size));
  static_cast<void>(DoorSysBalance(text));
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
