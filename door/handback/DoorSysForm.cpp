// The doorsys form (see DoorSysForm.h). DOOR.SYS is read once at start-up; each move
// writes that image again with the balance at start plus the call's net minutes.
#include "door/handback/DoorSysForm.h"

#include <algorithm>

#include "door/handback/FileChanges.h"
#include "door/handback/TextLines.h"
#include "store/BbsFile.h"

namespace door::handback {

namespace {

constexpr std::size_t kBalanceLine = 42;

}  // namespace

std::optional<int32_t> DoorSysBalance(std::string_view door_sys) {
  const std::optional<std::string_view> line = TextFileLine(door_sys, kBalanceLine);
  if (!line) return std::nullopt;
  const std::string_view text = TrimBlanks(*line);
  if (text.empty() || text.size() > 9) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return std::stoi(std::string(text));
}

std::optional<std::string> DoorSysWithBalance(std::string_view door_sys, int32_t balance) {
  const std::optional<LineSpan> line = TextFileLineSpan(door_sys, kBalanceLine);
  if (!line) return std::nullopt;
  std::string text(door_sys.substr(0, line->start));
  text += std::to_string(std::max<int32_t>(balance, 0));
  text += door_sys.substr(line->start + line->length);
  return text;
}

namespace {

class DoorSysForm final : public DropFileForm {
 public:
  DoorSysForm() : DropFileForm("DOOR.SYS") {}
  std::string_view Name() const override { return "doorsys"; }

  std::optional<std::string> Start(const StartInput& input) override {
    static_cast<void>(DropFileForm::Start(input));
    const std::optional<std::string> image = store::ReadBbsFile(Path());
    const std::optional<int32_t> balance = image ? DoorSysBalance(*image) : std::nullopt;
    if (!balance) {
      return "MINVAULT_HANDBACK=doorsys needs a 52-line DOOR.SYS with the minute balance on line 42 in " +
             input.drop_path;
    }
    image_ = *image;
    balance_ = *balance;
    return std::nullopt;
  }

  std::optional<BbsFileChange> Plan(const CallState& call, const Move& move) override {
    return ChangeTo(*DoorSysWithBalance(image_, balance_ + call.net_minutes + move.minutes));
  }

  // The host takes time back only out of the minute balance: its balance at start
  // plus this call's net minutes.
  DepositRoom DepositRoomFor(const CallState& call) const override {
    return DepositRoom{BalanceNow(call), true};
  }

  std::optional<std::string> LogText(const CallState& call) const override {
    return "doorsys:" + std::to_string(BalanceNow(call));
  }

 private:
  int32_t BalanceNow(const CallState& call) const { return std::max<int32_t>(balance_ + call.net_minutes, 0); }

  std::string image_;    // DOOR.SYS as read at start-up
  int32_t balance_ = 0;  // its line 42 then
};

}  // namespace

std::unique_ptr<Form> MakeDoorSysForm() { return std::make_unique<DoorSysForm>(); }

}  // namespace door::handback
