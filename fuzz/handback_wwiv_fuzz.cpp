// The caller's record in WWIV's user.lst as the wwiv hand-back form reads it at
// start-up: the input is record 2 (as DOOR.SYS names it), the form is made through the
// form table and started on it. It starts exactly when the record is long enough to
// hold extratime, its name is the caller's with a NUL within 31 bytes and its extratime
// is a finite number; a started form plans a withdrawal as that field's bytes before
// and after (the minutes times 60 more), guarded by the record's name, in place.
#include <cmath>

#include "door/handback/FormTable.h"
#include "door/handback/WwivForm.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr int64_t kRecordLength = 1024;  // no config.json: WWIV 5's length
constexpr int32_t kUserNumber = 2;

// DOOR.SYS as WWIV writes it, as far as the form reads it: line 26 the user number,
// line 33 the data directory, line 36 the caller's name.
std::string WwivDoorSys(const std::string& data_dir) {
  std::string text;
  for (int line = 1; line <= 52; ++line) {
    if (line == 26) {
      text += std::to_string(kUserNumber);
    } else if (line == 33) {
      text += data_dir;
    } else if (line == 36) {
      text += "TESTER";
    } else {
      text += "0";
    }
    text += "\r\n";
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(kRecordLength)) return 0;
  const std::string_view record = fuzz::AsText(data, size);
  static const bool prepared = [] {
    const std::string data_dir = fuzz::ScratchDir() + "/data";
    std::filesystem::create_directory(data_dir);
    fuzz::WriteScratchFile("DOOR.SYS", WwivDoorSys(data_dir));
    return std::filesystem::is_directory(data_dir);
  }();
  FUZZ_CHECK(prepared);
  fuzz::WriteScratchFile("data/user.lst", std::string(kUserNumber * kRecordLength, '\0') + std::string(record));

  std::string problem;
  const std::optional<door::handback::WwivRecordHead> head =
      door::handback::WwivRecordHeadOf(record, "TESTER", problem);
  const bool holds_field = size >= static_cast<size_t>(door::handback::kWwivExtraTimeOffset) + 4;
  if (head) {
    FUZZ_CHECK(!head->name_bytes.empty() && head->name_bytes.size() <= door::handback::kWwivNameBytes);
    FUZZ_CHECK(head->name_bytes.back() == '\0' && record.substr(0, head->name_bytes.size()) == head->name_bytes);
    FUZZ_CHECK(std::isfinite(head->extratime));
  } else {
    FUZZ_CHECK(!problem.empty());
  }

  std::string error;
  std::optional<door::handback::FormSet> forms = door::handback::ParseHandbackForms("wwiv", error);
  FUZZ_CHECK(forms.has_value());
  const std::optional<std::string> start_problem = forms->Start({fuzz::ScratchDosDir(), false});
  FUZZ_CHECK(start_problem.has_value() == !(holds_field && head));
  if (start_problem) return 0;

  FUZZ_CHECK(forms->WithdrawRoom(30).has_value());
  const std::vector<door::BbsFileChange> files =
      forms->Plan(door::handback::CallState{}, door::handback::Move{5, 35, false});
  FUZZ_CHECK(files.size() == 1);
  const door::BbsFileChange& field = files[0];
  FUZZ_CHECK(field.offset == kUserNumber * kRecordLength + door::handback::kWwivExtraTimeOffset);
  // By value: a record holding -0 plans +0 as its bytes before.
  FUZZ_CHECK(field.before && door::handback::DecodeWwivExtraTime(*field.before) == head->extratime);
  FUZZ_CHECK(door::handback::DecodeWwivExtraTime(field.after) ==
             door::handback::WwivExtraTimeAfter(head->extratime, 5));
  FUZZ_CHECK(field.guard && field.guard->offset == kUserNumber * kRecordLength &&
             field.guard->bytes == head->name_bytes);
  return 0;
}
