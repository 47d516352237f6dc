// The bank's two transactions, withdraw and deposit, with the menu's checks before
// them. Each moves the same number of minutes through the bank record, the node
// time file and the session's TimeLimit, and never lets any of them wrap.
#pragma once

#include <cstdint>

namespace door {

// Menu choice 1/W: refuses an empty account, and a withdrawal during a host event,
// else runs WithdrawTime.
void RequestWithdrawal();
// Menu choice 2/D: refuses when the balance is already at the maximum, else runs
// DepositTime.
void RequestDeposit();

// The withdraw dialog and, for a valid amount, the withdrawal.
void WithdrawTime();
// The deposit dialog and, for a valid amount, the deposit. Ends the program after a
// deposit of all the time the caller had.
void DepositTime();

}  // namespace door
