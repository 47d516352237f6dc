// The doorstmp form (see DoorsTmpForm.h). A node that keeps no doors.tmp (another form
// tells the host) plans nothing here and lets no deposit through it.
#include "door/handback/DoorsTmpForm.h"

#include "door/NodeTime.h"
#include "door/handback/FileChanges.h"
#include "journal/Note.h"
#include "platform/dos/DosPath.h"

namespace door::handback {

std::string NodeRecordText(const NodeRecordData& record) {
  const NodeRecordBytes bytes = EncodeNodeRecord(record);
  return std::string(bytes.begin(), bytes.end());
}

NodeRecordData NodeRecordAfter(const NodeRecordData& record, int16_t minutes, bool logoff) {
  NodeRecordData after = record;
  // The sum is formed as int and cut back to 16 bits, so the amount must already fit: the withdraw
  // dialog checks it first. A deposit passes negative minutes: node time 30 with -10 gives 20.
  after.NodeTime = static_cast<int16_t>(after.NodeTime + minutes);
  // The bit is set by OR, so the other flags stay as they were; without a request an already set
  // bit is not cleared.
  if (logoff) after.NodeFlags = static_cast<uint8_t>(after.NodeFlags | kNodeFlagLogoff);
  return after;
}

namespace {

class DoorsTmpForm final : public Form {
 public:
  std::string_view Name() const override { return "doorstmp"; }
  bool UsesNodeFile() const override { return true; }
  bool TellsTimeWithoutNodeFile() const override { return false; }

  std::optional<std::string> Start(const StartInput& input) override {
    // Decided once at start-up; planning, deposit room and log text all follow it for the rest of
    // the call.
    active_ = input.node_file_present;
    return std::nullopt;
  }

  std::optional<BbsFileChange> Plan(const CallState& call, const Move& move) override {
    if (!active_) return std::nullopt;
    BbsFileChange change;
    change.host_path = WrittenPath(platform::dos::HostPath(NodeTimeFileName()));
    // The old bytes come from the record in memory, not from a fresh read of the file as in
    // WholeFileChange.
    change.before = NodeRecordText(call.node);
    change.after = NodeRecordText(NodeRecordAfter(call.node, move.minutes, move.logoff));
    change.node_file = true;
    change.token = journal::NewStageToken();
    return change;
  }

  // The host takes back any amount through the node time.
  DepositRoom DepositRoomFor(const CallState& /*call*/) const override {
    // A room without minutes means no limit, while a room of 0 makes RequestDeposit refuse unless
    // another form offers more.
    return active_ ? DepositRoom{} : DepositRoom{0};
  }

  std::optional<std::string> LogText(const CallState& call) const override {
    if (!active_) return std::nullopt;
    return "doorstmp:" + std::to_string(call.node.NodeTime);
  }

 private:
  bool active_ = true;
};

}  // namespace

std::unique_ptr<Form> MakeDoorsTmpForm() { return std::make_unique<DoorsTmpForm>(); }

}  // namespace door::handback
