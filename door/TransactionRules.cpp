// The checks of an amount before a transaction (see TransactionRules.h).
#include "door/TransactionRules.h"

#include <algorithm>
#include <limits>

namespace door {

// The callers here pass 16-bit values, so the 32-bit sum cannot overflow itself: 32767 + 1 gives
// 32768 and is refused.
bool SumFitsInt16(int32_t a, int32_t b) {
  const int32_t sum = a + b;
  return sum >= std::numeric_limits<int16_t>::min() && sum <= std::numeric_limits<int16_t>::max();
}

int16_t MostTheBbsHolds(const CallMinutes& call) {
  // The fuller counter decides: node time 32700 and limit 100 leave 67. If both are negative the
  // room passes 32767, and the clamp keeps the cast in range.
  const int32_t room = std::min<int32_t>(std::numeric_limits<int16_t>::max() - int32_t{call.node_time},
                                         std::numeric_limits<int16_t>::max() - int32_t{call.time_limit});
  return static_cast<int16_t>(std::clamp<int32_t>(room, 0, std::numeric_limits<int16_t>::max()));
}

// The balance is tested first, so an amount beyond both balance and host is reported as
// kBeyondBalance.
WithdrawCheck CheckWithdrawal(int16_t amount, const CallMinutes& call, std::optional<int32_t> bbs_room) {
  if (amount > call.stored) return WithdrawCheck::kBeyondBalance;
  if (amount <= 0) return WithdrawCheck::kAllowed;
  if (bbs_room && amount > *bbs_room) return WithdrawCheck::kBbsCaps;
  if (!SumFitsInt16(call.node_time, amount) || !SumFitsInt16(call.time_limit, amount)) {
    return WithdrawCheck::kBeyondBbs;
  }
  return WithdrawCheck::kAllowed;
}

DepositRoomNow DepositRoomOf(const CallMinutes& call, int16_t max_store, std::optional<int32_t> bbs_room) {
  // With a maximum of 500, 450 stored, 30 minutes left and a host room of 20, the room goes 50,
  // 30, 20 and the cap ends as kBbs. A tie keeps the earlier cap.
  DepositRoomNow room{static_cast<int32_t>(max_store) - call.stored, DepositCap::kSysop};
  if (room.minutes > call.time_limit) room = {call.time_limit, DepositCap::kCallerTime};
  // A host that takes time back only from the caller's minute balance caps it too.
  if (bbs_room && *bbs_room < room.minutes) room = {*bbs_room, DepositCap::kBbs};
  return room;
}

std::optional<DepositCap> CheckDeposit(int16_t amount, const CallMinutes& call, const DepositRoomNow& room) {
  // The room is negative when more than the maximum is stored, and then even 0 is refused.
  if (amount > room.minutes) return room.cap;
  // A deposit raises the balance and lowers the other two, hence the signs.
  if (amount > 0 && (!SumFitsInt16(call.stored, amount) || !SumFitsInt16(call.node_time, -amount) ||
                     !SumFitsInt16(call.time_limit, -amount))) {
    return DepositCap::kSysop;
  }
  return std::nullopt;
}

}  // namespace door
