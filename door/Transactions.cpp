// Withdraw and deposit (see Transactions.h).
//
// Order of the writes. The bank record is written first in both directions, because
// WriteAccount applies the change to the balance as it stands on disk and reports
// what it really applied: the node time and TimeLimit then move by exactly that
// amount. A failed bank write thus ends the door with nothing changed anywhere. When
// the node time file cannot be rewritten afterwards, the change is taken back out of
// the bank before the door ends, so the caller neither loses nor gains minutes; the
// old doors.tmp is left whole by its atomic rewrite. TimeLimit changes last, in
// memory only. The transaction's line in minvault.log comes after both files are
// written, so a line always stands for a move that is on disk.
#include "door/Transactions.h"

#include <limits>
#include <string>

#include "door/Bank.h"
#include "door/DoorState.h"
#include "door/Menu.h"
#include "door/NodeTime.h"
#include "door/Settings.h"
#include "door/TransactionLog.h"
#include "doorkit/KeyInput.h"
#include "doorkit/Output.h"
#include "doorkit/Session.h"
#include "platform/Halt.h"
#include "platform/clock/Clock.h"

namespace {

constexpr uint32_t kRefusalWithdraw_ms = 2000;
constexpr uint32_t kRefusalDeposit_ms = 4000;
constexpr uint32_t kMenuRefusal_ms = 2000;

// Moves applied minutes (positive: into the caller's time) into the node time file;
// when it cannot be rewritten, gives the bank back its change and ends the door.
void MoveNodeTime(int16_t applied) {
  NodeRecord.NodeTime = static_cast<int16_t>(NodeRecord.NodeTime + applied);
  const NodeWriteResult result = TryWriteNodeTime();
  if (result == NodeWriteResult::kWritten) return;
  NodeRecord.NodeTime = static_cast<int16_t>(NodeRecord.NodeTime - applied);
  WriteAccount(applied);
  ReportNodeWriteFailure(result);
}

void EventRefusal() {
  DoorColor(12, 0);
  DoorWriteLn("");
  DoorWriteLn("I'm sorry, but you cannot withdraw any time from the bank");
  DoorWriteLn("at this time because your time allowed on the BBS has been");
  DoorWriteLn("reduced because of an upcoming system event.");
  DoorColor(14, 0);
  DoorWriteLn("");
  DoorWrite("Hit any key to continue...");
  DoorReadKey();
}

void MenuRefusal(std::string_view message, std::string_view log_event) {
  DoorBell();
  DoorColor(12, 0);
  DoorWriteLn(message);
  LogUnchanged(log_event);
  platform::GetClock().Delay(kMenuRefusal_ms);
}

}  // namespace

bool SumFitsInt16(int32_t a, int32_t b) {
  const int32_t sum = a + b;
  return sum >= std::numeric_limits<int16_t>::min() && sum <= std::numeric_limits<int16_t>::max();
}

void RequestWithdrawal() {
  // The empty account is named before the event, even during an event.
  if (BankRecord.TimeStored == 0) {
    MenuRefusal("You do NOT have any time stored in the bank!", kLogRefuseEmpty);
  } else if (EventPending) {
    LogUnchanged(kLogRefuseEvent);
    EventRefusal();
  } else {
    WithdrawTime();
  }
}

void RequestDeposit() {
  if (BankRecord.TimeStored >= MaxStore) {
    MenuRefusal("You have already stored as much time as you can!", kLogRefuseFull);
  } else {
    DepositTime();
  }
}

void WithdrawTime() {
  int16_t amount = 0;
  for (;;) {
    DoorClrScr();
    DoorColor(11, 0);
    DoorWriteLn("How many of your " + IntToStr(BankRecord.TimeStored) + " minutes would you like to withdraw?");
    DoorColor(10, 0);
    DoorWrite("Amount: ");
    DoorColor(12, 0);  // the typed amount is echoed in light red
    amount = TextToInt16(DoorReadLine());
    // Beyond the balance, or more than the node time or TimeLimit can take without
    // wrapping round.
    const bool refused = amount > BankRecord.TimeStored ||
                         (amount > 0 && (!SumFitsInt16(NodeRecord.NodeTime, amount) ||
                                         !SumFitsInt16(Session.TimeLimit, amount)));
    if (refused) {
      DoorBell();
      DoorColor(15, 0);
      DoorWriteLn("You don't have that much time stored!!");
      platform::GetClock().Delay(kRefusalWithdraw_ms);
    }
    if (amount <= 0) return;
    if (!refused) break;
  }

  // The bank gives at most what it holds on disk now; the caller gets exactly that.
  const auto taken = static_cast<int16_t>(-WriteAccount(static_cast<int16_t>(-amount)));
  if (taken == 0) {
    // Another node emptied the account since the balance was shown.
    LogUnchanged(kLogRefuseEmpty);
    return;
  }
  const int16_t node_time_before = NodeRecord.NodeTime;
  MoveNodeTime(taken);
  Session.TimeLimit = static_cast<int16_t>(Session.TimeLimit + taken);
  LogTransaction(kLogWithdraw, taken, static_cast<int16_t>(BankRecord.TimeStored + taken), node_time_before);
}

void DepositTime() {
  int16_t amount = 0;
  int16_t time_before = 0;
  for (;;) {
    DoorClrScr();
    DoorColor(15, 0);
    DoorWriteLn("You currently have " + IntToStr(BankRecord.TimeStored) + " minutes in the bank");
    DoorColor(11, 0);
    // Room is counted in 32 bits, so a balance far below a large maximum cannot wrap;
    // the cap is TimeLimit, which keeps it in 16 bits.
    int32_t store_room = static_cast<int32_t>(MaxStore) - BankRecord.TimeStored;
    DoorWriteLn("");
    time_before = Session.TimeLimit;
    if (store_room > time_before) store_room = time_before;
    DoorWriteLn("You can store up to " + IntToStr(static_cast<int16_t>(store_room)) + " of your " +
                IntToStr(MinutesLeft()) + " remaining minutes into the bank");
    DoorColor(12, 0);
    DoorWriteLn("");
    DoorWriteLn("Your sysop has set a maximum of " + IntToStr(MaxStore) + " minutes stored away.");
    DoorColor(10, 0);  // the typed amount is echoed in light green
    DoorWrite("Amount: ");
    amount = TextToInt16(DoorReadLine());
    const bool refused = amount > store_room ||
                         (amount > 0 && (!SumFitsInt16(BankRecord.TimeStored, amount) ||
                                         !SumFitsInt16(NodeRecord.NodeTime, -amount) ||
                                         !SumFitsInt16(Session.TimeLimit, -amount)));
    if (refused) {
      DoorBell();
      DoorColor(10, 0);
      DoorWriteLn("Sorry, your sysop only allows a maximum of " + IntToStr(MaxStore) + " minutes in the timebank");
      DoorColor(7, 0);
      platform::GetClock().Delay(kRefusalDeposit_ms);
    }
    if (amount <= 0) return;
    if (!refused) break;
  }

  const int16_t stored = WriteAccount(amount);
  if (stored == 0) {
    // The balance on disk had reached the 16-bit top meanwhile.
    LogUnchanged(kLogRefuseFull);
    return;
  }
  const int16_t node_time_before = NodeRecord.NodeTime;
  MoveNodeTime(static_cast<int16_t>(-stored));
  Session.TimeLimit = static_cast<int16_t>(Session.TimeLimit - stored);
  LogTransaction(kLogDeposit, stored, static_cast<int16_t>(BankRecord.TimeStored - stored), node_time_before);

  if (stored == time_before) {
    // All the time the door was given is in the bank: the host is to log the caller
    // off on return.
    DoorColor(12, 0);
    DoorWriteLn("You have stored away all of your available online time!");
    DoorWriteLn("Returning you to the BBS, where you will be logged off!");
    DoorWriteLn("");
    MarkLogoff();
    WriteNodeTime();
    ShowFarewell();
    platform::Halt(0);
  }
}
