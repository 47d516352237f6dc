// SFDOORS.DAT: ends the program or gives a session whose alias is the caller's name.
#include "doorkit/DropFiles.h"
#include "fuzz/DropFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::kMaxDropFileBytes) return 0;
  const fuzz::DropRun run =
      fuzz::FuzzLineDropFile(doorkit::ReadSfdoors, "SFDOORS.DAT", fuzz::AsText(data, size));
  if (!run.ended) FUZZ_CHECK(doorkit::Session.UserAlias == doorkit::Session.UserName);
  return 0;
}
