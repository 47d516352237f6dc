// DOOR.SYS: ends the program or gives a session whose port is one digit's worth.
#include "doorkit/DropFiles.h"
#include "fuzz/DropFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::kMaxDropFileBytes) return 0;
  const fuzz::DropRun run =
      fuzz::FuzzLineDropFile(doorkit::ReadDoorSys, "DOOR.SYS", fuzz::AsText(data, size));
  if (!run.ended) {
    FUZZ_CHECK(doorkit::Session.ComPort >= 0 && doorkit::Session.ComPort <= 9);
    FUZZ_CHECK(doorkit::Session.ComPort != 0 || doorkit::Session.BaudRate == 0);  // COM0: is a local call
  }
  return 0;
}
