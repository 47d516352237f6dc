// PCBOARD.SYS with USERS: the first input byte gives PCBOARD.SYS's length, the rest is
// USERS. The reader ends the program or had both whole records, and its texts fit
// their fields.
#include "doorkit/DropFiles.h"
#include "fuzz/DropFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 + 255 + 4 * 400) return 0;
  const std::string_view rest = fuzz::AsText(data + 1, size - 1);
  const std::string_view pcboard = rest.substr(0, data[0]);
  const std::string_view users = rest.substr(pcboard.size());
  fuzz::WriteScratchFile("USERS", users);
  const fuzz::DropRun run = fuzz::RunDropReader(doorkit::ReadPcboardSys, "PCBOARD.SYS", pcboard);
  if (run.ended) return 0;
  FUZZ_CHECK(pcboard.size() >= 128);
  const int32_t user_record = static_cast<int16_t>(uint8_t(pcboard[23]) | (uint8_t(pcboard[24]) << 8));
  FUZZ_CHECK(user_record >= 1 && users.size() >= size_t(user_record) * 400);
  FUZZ_CHECK(doorkit::Session.UserName.size() <= 25 && doorkit::Session.UserCity.size() <= 24 &&
             doorkit::Session.UserPhone.size() <= 13);
  return 0;
}
