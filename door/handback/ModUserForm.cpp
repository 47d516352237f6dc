// The moduser form (see ModUserForm.h).
#include "door/handback/ModUserForm.h"

#include "door/handback/FileChanges.h"

namespace door::handback {

std::string ModUserText(int32_t net_minutes) {
  std::string text = "0\r\n";
  for (int line = 2; line <= 8; ++line) text += "\r\n";
  text += std::to_string(net_minutes) + "\r\n";
  return text;
}

namespace {

class ModUserForm final : public DropFileForm {
 public:
  ModUserForm() : DropFileForm("MODUSER.DAT") {}
  std::string_view Name() const override { return "moduser"; }

  std::optional<BbsFileChange> Plan(const CallState& call, const Move& move) override {
    return ChangeTo(ModUserText(call.net_minutes + move.minutes));
  }

  // The caller's minute balance is unknown here, so nothing can be taken back.
  DepositRoom DepositRoomFor(const CallState& /*call*/) const override { return DepositRoom{0}; }

  std::optional<std::string> LogText(const CallState& call) const override {
    return "moduser:" + std::to_string(call.net_minutes);
  }
};

}  // namespace

std::unique_ptr<Form> MakeModUserForm() { return std::make_unique<ModUserForm>(); }

}  // namespace door::handback
