// DOOR32.SYS: ends the program or gives a caller on COM1-4 at a speed above 0 (the
// sysop's terminal is never stdio here, so a local comm type names the stdio line).
// Each run starts with no line assigned to any port; the handles the file names are
// only looked at, never used.
#include <cstdlib>

#include "doorkit/DropFiles.h"
#include "fuzz/DropFuzz.h"
#include "host/lines/LineRegistry.h"

namespace {

void ReadFreshDoor32Sys() {
  host::lines::ClearAssignedLines();
  doorkit::ReadDoor32Sys();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::kMaxDropFileBytes) return 0;
  static const bool plain_ports = [] {
    for (const char* name : {"MINVAULT_COM1", "MINVAULT_COM2", "MINVAULT_COM3", "MINVAULT_COM4"}) unsetenv(name);
    unsetenv("MINVAULT_SYSOP_CONSOLE");
    return true;
  }();
  FUZZ_CHECK(plain_ports);
  const fuzz::DropRun run = fuzz::FuzzLineDropFile(ReadFreshDoor32Sys, "DOOR32.SYS", fuzz::AsText(data, size));
  if (!run.ended)
    FUZZ_CHECK(doorkit::Session.ComPort >= 1 && doorkit::Session.ComPort <= 4 &&
               doorkit::Session.BaudRate > 0);
  return 0;
}
