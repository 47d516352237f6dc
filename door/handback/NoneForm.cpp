// The none form (see NoneForm.h).
#include "door/handback/NoneForm.h"

namespace door::handback {

namespace {

// Answers the hand-back questions for a host that takes no time: start-up succeeds, a move plans
// no file, and the log text is left out.
class NoneForm final : public Form {
 public:
  std::string_view Name() const override { return "none"; }
  bool TellsTimeWithoutNodeFile() const override { return false; }
  bool GivesTime() const override { return false; }
  bool NamedAlone() const override { return true; }

  std::optional<std::string> Start(const StartInput& /*input*/) override { return std::nullopt; }
  std::optional<BbsFileChange> Plan(const CallState& /*call*/, const Move& /*move*/) override { return std::nullopt; }
  // The explicit 0 is a limit of no minutes; an empty DepositRoom would mean no limit at all.
  DepositRoom DepositRoomFor(const CallState& /*call*/) const override { return DepositRoom{0}; }
  std::optional<std::string> LogText(const CallState& /*call*/) const override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<Form> MakeNoneForm() { return std::make_unique<NoneForm>(); }

}  // namespace door::handback
