// CALLINFO.BBS: ends the program or gives a session whose speed is one of the table's.
#include "doorkit/DropFiles.h"
#include "fuzz/DropFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::kMaxDropFileBytes) return 0;
  const fuzz::DropRun run =
      fuzz::FuzzLineDropFile(doorkit::ReadCallinfo, "CALLINFO.BBS", fuzz::AsText(data, size));
  if (!run.ended) {
    const int32_t speed = doorkit::Session.BaudRate;  // the session started at 0
    FUZZ_CHECK(speed == 0 || speed == 300 || speed == 1200 || speed == 2400 || speed == 9600 || speed == 19200);
    FUZZ_CHECK(doorkit::Session.ComPort >= 0 && doorkit::Session.ComPort <= 9);
  }
  return 0;
}
