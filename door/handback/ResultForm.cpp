// The result form (see ResultForm.h). The script applies the net minutes exactly, both
// ways, so deposits have no limit here.
#include "door/handback/ResultForm.h"

#include "door/handback/FileChanges.h"

namespace door::handback {

std::string ResultText(int32_t net_minutes, int32_t minutes_left, bool logoff) {
  return "net=" + std::to_string(net_minutes) + "\nleft=" + std::to_string(minutes_left) +
         "\nlogoff=" + (logoff ? "1" : "0") + "\n";
}

namespace {

class ResultForm final : public DropFileForm {
 public:
  ResultForm() : DropFileForm("minvault.res") {}
  std::string_view Name() const override { return "result"; }

  std::optional<BbsFileChange> Plan(const CallState& call, const Move& move) override {
    return ChangeTo(ResultText(call.net_minutes + move.minutes, move.minutes_left,
                                             move.logoff || call.logoff_requested));
  }

  DepositRoom DepositRoomFor(const CallState& /*call*/) const override { return DepositRoom{}; }

  std::optional<std::string> LogText(const CallState& call) const override {
    return "result:" + std::to_string(call.net_minutes);
  }
};

}  // namespace

std::unique_ptr<Form> MakeResultForm() { return std::make_unique<ResultForm>(); }

}  // namespace door::handback
