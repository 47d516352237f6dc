// DORINFO1.DEF: ends the program or gives a session with a port of one digit's worth.
#include "doorkit/DropFiles.h"
#include "fuzz/DropFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::kMaxDropFileBytes) return 0;
  const fuzz::DropRun run =
      fuzz::FuzzLineDropFile(doorkit::ReadDorinfo, "DORINFO1.DEF", fuzz::AsText(data, size));
  if (!run.ended) {
    FUZZ_CHECK(doorkit::Session.ComPort >= 0 && doorkit::Session.ComPort <= 9);
    FUZZ_CHECK(doorkit::Session.UserAlias == doorkit::Session.UserName);
  }
  return 0;
}
