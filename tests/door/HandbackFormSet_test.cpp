// How a node's set of hand-back forms answers from its forms' answers, with forms made
// up for it: the largest deposit room (a tie goes to the minute balance, whose refusal
// names it), the smallest withdrawal room, doors.tmp required only when nothing else
// tells the host, and the log text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "door/handback/FormTable.h"

namespace {

using door::handback::CallState;
using door::handback::DepositRoom;

// The defaults describe a form that sets no limit, does not use doors.tmp and reaches the host by
// itself, so a case names only what differs. Designated initializers must follow the order of
// declaration, so moving a field breaks the cases below.
struct Answers {
  std::string name = "made-up";
  DepositRoom deposit;
  std::optional<int32_t> withdraw;
  bool uses_node_file = false;
  bool tells_alone = true;
  std::optional<std::string> log;
};

class MadeUpForm final : public door::handback::Form {
 public:
  explicit MadeUpForm(Answers answers) : answers_(std::move(answers)) {}
  // The view points into answers_, so it is valid only while the form lives.
  std::string_view Name() const override { return answers_.name; }
  bool UsesNodeFile() const override { return answers_.uses_node_file; }
  bool TellsTimeWithoutNodeFile() const override { return answers_.tells_alone; }
  // Start and Plan play no part in the combining rules under test, so both just return an empty
  // optional.
  std::optional<std::string> Start(const door::handback::StartInput&) override { return std::nullopt; }
  std::optional<door::BbsFileChange> Plan(const CallState&, const door::handback::Move&) override {
    return std::nullopt;
  }
  DepositRoom DepositRoomFor(const CallState&) const override { return answers_.deposit; }
  std::optional<int32_t> WithdrawRoom(int32_t) const override { return answers_.withdraw; }
  std::optional<std::string> LogText(const CallState&) const override { return answers_.log; }

 private:
  Answers answers_;
};

// The set takes ownership of the forms and keeps their order, which shows in its joined names and
// log text.
door::handback::FormSet SetOf(const std::vector<Answers>& answers) {
  std::vector<std::unique_ptr<door::handback::Form>> forms;
  for (const Answers& a : answers) forms.push_back(std::make_unique<MadeUpForm>(a));
  return door::handback::FormSet(std::move(forms));
}

TEST(HandbackFormSet, RoomsCombineAsTheHostCanGiveAndTakeBack) {
  const DepositRoom nothing{0};
  const DepositRoom balance_empty{0, true};
  const DepositRoom balance_12{12, true};
  const DepositRoom any{};
  struct Case {
    const char* what;
    std::vector<Answers> forms;
    DepositRoom deposit;
  };
  // The first two rows swap the order of a tie at 0 minutes, so the balance must win by rule and
  // not by position. In the last row no limit beats 12, and the answer no longer counts as coming
  // from the balance.
  const Case cases[] = {
      {"nothing and an empty balance", {{.deposit = nothing}, {.deposit = balance_empty}}, balance_empty},
      {"an empty balance and nothing", {{.deposit = balance_empty}, {.deposit = nothing}}, balance_empty},
      {"a balance and nothing", {{.deposit = nothing}, {.deposit = balance_12}}, balance_12},
      {"a balance and no limit", {{.deposit = balance_12}, {.deposit = any}, {.deposit = nothing}}, any},
  };
  for (const Case& c : cases) {
    const DepositRoom room = SetOf(c.forms).DepositRoomFor(CallState{});
    EXPECT_EQ(room.minutes, c.deposit.minutes) << c.what;
    EXPECT_EQ(room.from_balance, c.deposit.from_balance) << c.what;
  }
  // An empty answer means no limit and must not be taken for 0: of none, 30 and 20 the smallest is
  // 20. The made-up forms ignore the 50. When no form sets a limit, the set has none either.
  EXPECT_EQ(SetOf({{.withdraw = std::nullopt}, {.withdraw = 30}, {.withdraw = 20}}).WithdrawRoom(50), 20);
  EXPECT_EQ(SetOf({{}, {}}).WithdrawRoom(50), std::nullopt);
}

TEST(HandbackFormSet, DoorsTmpAloneIsRequiredAndCarriedByTheLogLine) {
  const Answers node{.name = "node", .uses_node_file = true, .tells_alone = false, .log = "node:40"};
  const Answers other{.name = "other", .log = "other:5"};
  // This form neither uses doors.tmp nor tells the host anything. The file is therefore not
  // required for it, and its log text is "none", whereas the node form alone gives no text at all.
  const Answers silent{.name = "silent", .tells_alone = false};

  EXPECT_TRUE(SetOf({node}).NodeFileRequired());
  EXPECT_EQ(SetOf({node}).LogText(CallState{}), std::nullopt) << "the log line carries the node time";
  EXPECT_FALSE(SetOf({node, other}).NodeFileRequired());
  EXPECT_EQ(SetOf({node, other}).LogText(CallState{}), "node:40,other:5");
  EXPECT_EQ(SetOf({node, other}).Names(), "node,other");
  EXPECT_FALSE(SetOf({silent}).NodeFileRequired());
  EXPECT_EQ(SetOf({silent}).LogText(CallState{}), "none");
}

}  // namespace
