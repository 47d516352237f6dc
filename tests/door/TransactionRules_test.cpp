// The checks of an amount before a transaction, on the edges where one limit hands
// over to the next: the balance, the host's room, the 16-bit node time and time limit,
// and which limit a deposit's refusal names.
#include "door/TransactionRules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The balance is tested first, then the host's room, then the 16-bit sums, and the first failure
// gives the reason. An amount of 31 against a balance of 30 and a room of 10 breaks two limits and
// is reported as the balance.
TEST(TransactionRules, WithdrawalsAreCheckedInOrder) {
  struct Case {
    const char* what;
    int16_t amount;
    // The three numbers are the stored minutes, the node time and the call's time limit, in that
    // order.
    door::CallMinutes call;
    std::optional<int32_t> bbs_room;
    door::WithdrawCheck check;
  };
  // In the wrap cases 32760 + 10 is 32770, past the 32767 that 16 bits hold. In the last case the
  // wrap would leave 7 minutes and the host 5, and the host's cap is named. A balance of -5
  // refuses even 0, because 0 is more than -5.
  const Case cases[] = {
      {"all that is stored", 30, {30, 40, 50}, std::nullopt, door::WithdrawCheck::kAllowed},
      {"one more than stored", 31, {30, 40, 50}, std::nullopt, door::WithdrawCheck::kBeyondBalance},
      {"nothing, from a balance below 0", 0, {-5, 40, 50}, std::nullopt, door::WithdrawCheck::kBeyondBalance},
      {"exactly the host's room", 10, {30, 40, 50}, 10, door::WithdrawCheck::kAllowed},
      {"past the host's room", 11, {30, 40, 50}, 10, door::WithdrawCheck::kBbsCaps},
      {"the balance is named before the host", 31, {30, 40, 50}, 10, door::WithdrawCheck::kBeyondBalance},
      {"node time would wrap", 10, {30, 32760, 50}, std::nullopt, door::WithdrawCheck::kBeyondBbs},
      {"time limit would wrap", 10, {30, 40, 32760}, std::nullopt, door::WithdrawCheck::kBeyondBbs},
      {"the host's cap before the wrap", 10, {30, 32760, 50}, 5, door::WithdrawCheck::kBbsCaps},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(door::CheckWithdrawal(c.amount, c.call, c.bbs_room), c.check) << c.what;
  }
  // The tighter of the two fields decides: 32767 - 32000 is 767, while the time limit of 100 would
  // take 32667.
  EXPECT_EQ(door::MostTheBbsHolds({0, 32000, 100}), 767);
  EXPECT_EQ(door::MostTheBbsHolds({0, 32767, 0}), 0);
  // 32767 + 100 is 32867, which is cut back to the largest amount a 16-bit number can carry.
  EXPECT_EQ(door::MostTheBbsHolds({0, -100, -100}), 32767) << "counted in 32 bits, held in 16";
}

TEST(TransactionRules, DepositRoomNamesTheLimitThatSetIt) {
  struct Case {
    const char* what;
    door::CallMinutes call;
    int16_t max_store;
    std::optional<int32_t> bbs_room;
    int32_t minutes;
    door::DepositCap cap;
  };
  // The room is the smallest of maximum minus balance, the time limit and the host's room. On a
  // tie between the last two the caller's time is named. In the last case 32767 + 32768 is 65535,
  // which would turn into -1 in 16 bits and wrongly become the smallest.
  const Case cases[] = {
      {"the sysop's maximum", {90, 40, 50}, 100, std::nullopt, 10, door::DepositCap::kSysop},
      {"the caller's time", {30, 40, 20}, 100, std::nullopt, 20, door::DepositCap::kCallerTime},
      {"the host's balance", {30, 40, 20}, 100, 7, 7, door::DepositCap::kBbs},
      {"a host room equal to the caller's time", {30, 40, 20}, 100, 20, 20, door::DepositCap::kCallerTime},
      {"a balance far below the maximum",
       {-32768, 40, 20},
       32767,
       std::nullopt,
       20,
       door::DepositCap::kCallerTime},
  };
  for (const Case& c : cases) {
    const door::DepositRoomNow room = door::DepositRoomOf(c.call, c.max_store, c.bbs_room);
    EXPECT_EQ(room.minutes, c.minutes) << c.what;
    EXPECT_EQ(room.cap, c.cap) << c.what;
  }

  // The room is given by hand, so CheckDeposit is tested apart from DepositRoomOf.
  const door::DepositRoomNow caller_time{20, door::DepositCap::kCallerTime};
  // An empty result means the deposit is allowed, and the whole room may be used. One minute more
  // gives back the cap stored in the room.
  EXPECT_EQ(door::CheckDeposit(20, {30, 40, 20}, caller_time), std::nullopt);
  EXPECT_EQ(door::CheckDeposit(21, {30, 40, 20}, caller_time), door::DepositCap::kCallerTime);
  EXPECT_EQ(door::CheckDeposit(0, {30, 40, 20}, caller_time), std::nullopt);
  // Inside the room, a sum past 16 bits is the sysop's business.
  EXPECT_EQ(door::CheckDeposit(10, {32760, 40, 20}, caller_time), door::DepositCap::kSysop);
  // The node time goes down with a deposit: -32765 - 10 is -32775, below the smallest 16-bit value
  // of -32768.
  EXPECT_EQ(door::CheckDeposit(10, {30, -32765, 20}, caller_time), door::DepositCap::kSysop);
}

}  // namespace
