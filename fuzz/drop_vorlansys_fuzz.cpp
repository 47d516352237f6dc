// VORLAN.SYS: ends the program or gives a session.
#include "doorkit/DropFiles.h"
#include "fuzz/DropFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::kMaxDropFileBytes) return 0;
  fuzz::FuzzLineDropFile(doorkit::ReadVorlanSys, "VORLAN.SYS", fuzz::AsText(data, size));
  return 0;
}
