// The rules a withdrawal or a deposit is checked by before it is tried, as pure
// functions of the call's numbers: the balance shown, the node time, the time limit,
// the sysop's maximum and the room the host leaves.
#pragma once

#include <cstdint>
#include <optional>

namespace door {

// The numbers an amount is checked against.
struct CallMinutes {
  int16_t stored = 0;      // the balance as the dialog shows it
  int16_t node_time = 0;   // the node time record's minutes
  int16_t time_limit = 0;  // the call's time limit
};

// True when a + b stays inside the 16-bit signed range.
bool SumFitsInt16(int32_t a, int32_t b);

// The most minutes a withdrawal can add before the node time or the time limit would
// wrap round; never below 0.
int16_t MostTheBbsHolds(const CallMinutes& call);

// Why a withdrawal of an amount is refused, if it is.
enum class WithdrawCheck {
  kAllowed,
  kBeyondBalance,  // more than is stored
  kBbsCaps,        // more than the host lets a withdrawal add (bbs_room)
  kBeyondBbs,      // the node time or the time limit would wrap round
};
// bbs_room: the most the host lets a withdrawal add; nullopt for no limit.
WithdrawCheck CheckWithdrawal(int16_t amount, const CallMinutes& call, std::optional<int32_t> bbs_room);

// Which limit capped a deposit: the sysop's maximum, the caller's time left, or what
// the host can take back.
enum class DepositCap { kSysop, kCallerTime, kBbs };

// The most a deposit may take now, and which limit set it. Counted in 32 bits, so a
// balance far below a large maximum cannot wrap; the cap is the time limit, which
// keeps it in 16 bits. bbs_room: what the host can take back (nullopt: no limit).
struct DepositRoomNow {
  int32_t minutes = 0;
  DepositCap cap = DepositCap::kSysop;
};
DepositRoomNow DepositRoomOf(const CallMinutes& call, int16_t max_store, std::optional<int32_t> bbs_room);

// nullopt when an amount may be deposited; else the limit the refusal names: past the
// room, the limit that set it; a sum that would not fit in 16 bits is the sysop's.
std::optional<DepositCap> CheckDeposit(int16_t amount, const CallMinutes& call, const DepositRoomNow& room);

}  // namespace door
