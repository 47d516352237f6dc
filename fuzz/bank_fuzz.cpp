// The bank file minvault.dat: the first input byte gives the length of the caller's
// name, which follows; the rest is the file. Finding (or appending) the caller's
// record ends the program with a message or gives a record of that name at a record
// number within the file, and reading it back gives the same name. No byte of the file
// as it was changes; a new record is appended whole.
#include "door/Bank.h"
#include "door/DoorState.h"
#include "fuzz/FuzzSupport.h"
#include "platform/text/UpperCase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 + 255 + 16 * door::kBankRecordSize) return 0;
  fuzz::EnterScratchDir();
  const std::string_view rest = fuzz::AsText(data + 1, size - 1);
  door::AccountName = platform::text::UpperStr(rest.substr(0, data[0]));
  fuzz::WriteScratchFile("minvault.dat", rest.substr(door::AccountName.size()));
  door::BankRecord = door::BankRecordData{};
  door::RecordIndex = -1;
  if (fuzz::EndsProgram(door::FindOrCreateAccount)) return 0;
  const std::string_view before = rest.substr(door::AccountName.size());
  const std::string after = fuzz::ReadScratchFile("minvault.dat");
  FUZZ_CHECK(after.compare(0, before.size(), before) == 0);
  FUZZ_CHECK(door::RecordIndex >= 0 &&
             int64_t{door::RecordIndex} * door::kBankRecordSize < int64_t(after.size()));
  if (after.size() != before.size())
    FUZZ_CHECK(after.size() == size_t(door::RecordIndex + 1) * door::kBankRecordSize);
  FUZZ_CHECK(door::BankRecord.Name == door::AccountName);
  if (fuzz::EndsProgram(door::ReadAccount)) return 0;
  FUZZ_CHECK(platform::text::UpperStr(door::BankRecord.Name) == door::AccountName);
  return 0;
}
