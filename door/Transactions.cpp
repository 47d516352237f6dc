// Withdraw and deposit (see Transactions.h).
//
// Order of the writes. The bank record is written before any file that tells the host
// the caller's time is put in place, in both directions, because WriteAccountExact
// applies the change whole to the balance as it stands on disk, or refuses it: the
// files (doors.tmp and the node's other hand-back forms) and TimeLimit then move by
// exactly that amount. Their new bytes are staged beside them first, under the
// record's lock, so a failed staging or bank write ends the door with nothing changed
// anywhere. When a file cannot be put in place afterwards, a recovery of the door's
// own note finishes the move (or, when the disk fails that too, the next door, the
// editor or mvbank recover does), so the caller neither loses nor gains minutes. A
// door killed in between is covered by the journal (see ApplyMove). TimeLimit changes
// last, in memory only. The transaction's line in minvault.log comes after every file
// is written, so a line always stands for a move that is on disk.
#include "door/Transactions.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "door/Bank.h"
#include "door/DoorState.h"
#include "door/FatalError.h"
#include "door/Handback.h"
#include "door/NodeTime.h"
#include "door/ScreenText.h"
#include "door/TransactionJournal.h"
#include "door/TransactionLog.h"
#include "door/TransactionRules.h"
#include "doorkit/DoorInit.h"
#include "doorkit/KeyInput.h"
#include "doorkit/Output.h"
#include "doorkit/Session.h"
#include "doorkit/SessionTime.h"
#include "formats/ConfigLines.h"
#include "platform/Halt.h"
#include "platform/clock/Clock.h"

namespace door {

namespace {

constexpr uint32_t kRefusalWithdraw_ms = 2000;
constexpr uint32_t kRefusalDeposit_ms = 4000;
constexpr uint32_t kMenuRefusal_ms = 2000;

constexpr std::string_view kBbsCannotGive = "Sorry, this BBS cannot add time to your call, so nothing can be withdrawn!";
constexpr std::string_view kBbsCannotTake = "Sorry, this BBS cannot take time back, so nothing can be deposited!";
constexpr std::string_view kBbsBalanceEmpty =
    "Sorry, this BBS takes time back only from your minute balance, and it is empty!";

int16_t ClampToInt16(int32_t value) {
  return static_cast<int16_t>(std::clamp<int32_t>(value, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

// Ends the door for a hand-back file that could not be written.
[[noreturn]] void BbsFileFailure(const BbsWriteFailure& failed) {
  if (failed.node_file) ReportNodeWriteFailure(failed.node_result);
  const std::string::size_type slash = failed.host_path.rfind('/');
  const std::string name = slash == std::string::npos ? failed.host_path : failed.host_path.substr(slash + 1);
  FatalErrorMessage(kFatalHandbackWrite, "Error writing to file: " + platform::text::UpperStr(name) +
                                             (failed.lock_timed_out ? " (the BBS kept it locked)" : ""));
}

// Writes the files of a change no note covers (the log-off request moves no minutes);
// when one cannot be rewritten, the files already rewritten get their old bytes back
// and the door ends.
void WriteBbsFilesOrEnd(const std::vector<BbsFileChange>& files) {
  if (const std::optional<BbsWriteFailure> failed = WriteBbsFiles(files)) BbsFileFailure(*failed);
}

// Puts every staged file in place (the note is marked staged already); the move is
// then on its way to the host. When one cannot be put in place after others were, the
// host may act on those: the door leaves its note to a recovery of its own, which puts
// the rest in place if it can, else the note stays for the next door, the editor or
// mvbank recover; the door then ends with the file's error. A door that keeps no note
// (the door's tests) puts its files back and gives the bank back the change of
// `minutes` (moved into the caller's time) itself.
void TellBbs(const std::vector<BbsFileChange>& files, int16_t minutes) {
  const std::optional<BbsWriteFailure> failed = PutBbsFilesInPlace(files);
  if (!failed) return;
  if (LeaveTransactionToRecovery()) {
    RecoverOrphanedTransactions();
  } else {
    PutBackBbsFiles(files, failed->index);
    WriteAccount(minutes);
  }
  BbsFileFailure(*failed);
}

// The minutes the caller will have left once `minutes` more are in the caller's time.
int16_t MinutesLeftAfter(int16_t minutes) { return ClampToInt16(int32_t{doorkit::MinutesLeft()} + minutes); }

void EventRefusal() {
  doorkit::DoorColor(12, 0);
  doorkit::DoorWriteLn("");
  doorkit::DoorWriteLn("I'm sorry, but you cannot withdraw any time from the bank");
  doorkit::DoorWriteLn("at this time because your time allowed on the BBS has been");
  doorkit::DoorWriteLn("reduced because of an upcoming system event.");
  doorkit::DoorColor(14, 0);
  doorkit::DoorWriteLn("");
  doorkit::DoorWrite("Hit any key to continue...");
  doorkit::DoorReadKey();
}

void MenuRefusal(std::string_view message, std::string_view log_event) {
  doorkit::DoorBell();
  doorkit::DoorColor(12, 0);
  doorkit::DoorWriteLn(message);
  LogUnchanged(log_event);
  platform::clock::GetClock().Delay(kMenuRefusal_ms);
}

}  // namespace

// The menu's checks use the balance as it stands on disk now.
void RequestWithdrawal() {
  ReadAccount();
  // A host that cannot give time comes first; the empty account is named before the
  // event, even during an event.
  if (!BbsTakesWithdrawals()) {
    MenuRefusal(kBbsCannotGive, kLogRefuseBbs);
  } else if (BankRecord.TimeStored == 0) {
    MenuRefusal("You do NOT have any time stored in the bank!", kLogRefuseEmpty);
  } else if (EventPending) {
    LogUnchanged(kLogRefuseEvent);
    EventRefusal();
  } else {
    WithdrawTime();
  }
}

void RequestDeposit() {
  ReadAccount();
  const handback::DepositRoom bbs_room = BbsDepositLimit();
  if (bbs_room.minutes && *bbs_room.minutes <= 0) {
    MenuRefusal(bbs_room.from_balance ? kBbsBalanceEmpty : kBbsCannotTake, kLogRefuseBbs);
  } else if (BankRecord.TimeStored >= MaxStore) {
    MenuRefusal("You have already stored as much time as you can!", kLogRefuseFull);
  } else {
    DepositTime();
  }
}

namespace {

void WithdrawRefusal(std::string_view message) {
  doorkit::DoorBell();
  doorkit::DoorColor(15, 0);
  doorkit::DoorWriteLn(message);
  platform::clock::GetClock().Delay(kRefusalWithdraw_ms);
}

constexpr std::string_view kNotThatMuchStored = "You don't have that much time stored!!";

// The call's numbers as the checks of an amount take them.
CallMinutes CallMinutesNow() {
  return CallMinutes{BankRecord.TimeStored, NodeRecord.NodeTime, doorkit::Session.TimeLimit};
}

std::string BbsCannotHold(const CallMinutes& call) {
  return "Sorry, this BBS cannot hold that much time: at most " + IntToStr(MostTheBbsHolds(call)) +
         " more minutes fit!";
}

// A host that caps the caller's time left (see BbsWithdrawLimit) takes only so much.
std::string BbsCapsWithdrawal(int32_t bbs_room) {
  return "Sorry, this BBS can only add " + IntToStr(static_cast<int16_t>(bbs_room)) + " more minutes to your time";
}

void DepositRefusal(DepositCap cap, int32_t room) {
  doorkit::DoorBell();
  doorkit::DoorColor(10, 0);
  if (cap == DepositCap::kBbs) {
    doorkit::DoorWriteLn("Sorry, this BBS can only take back " + IntToStr(static_cast<int16_t>(room)) +
                         " minutes, your minute balance");
  } else if (cap == DepositCap::kCallerTime) {
    doorkit::DoorWriteLn("Sorry, you only have " + IntToStr(static_cast<int16_t>(room)) +
                         " minutes of your time to store");
  } else {
    doorkit::DoorWriteLn("Sorry, your sysop only allows a maximum of " + IntToStr(MaxStore) +
                         " minutes in the timebank");
  }
  doorkit::DoorColor(7, 0);
  platform::clock::GetClock().Delay(kRefusalDeposit_ms);
}

// Moves minutes out of the bank into the caller's time (negative: a deposit), whole
// or not at all: the bank applies the change only when the balance on disk, read
// under the record's lock, still allows it (max_balance for a deposit). False when
// the bank refused; nothing changed then.
//
// All or nothing across the files: under the record's lock, before the record is
// written, a durable note names the record's balance before and after and every host
// file's bytes before and after and the name its new bytes are staged under, and the
// files are staged. The note is marked once the bank is written, and once every file
// is in place. The host reads those files only after the door has ended and may then
// apply, delete or rewrite them, so what a recovery judges is whether each file was
// put in place, which a staged name that is gone proves (journal/Recovery.h): a door
// killed before any rename leaves a note that is undone, one killed after the first
// a note that is finished and kept. The log line follows, then the note is cleared.
bool ApplyMove(int16_t minutes, int16_t max_balance) {
  RecoverOrphanedTransactions();
  std::vector<BbsFileChange> files = PlanBbsFiles(minutes, MinutesLeftAfter(minutes), false);
  bool note_failed = false;
  std::optional<BbsWriteFailure> stage_failed;
  bool mark_failed = false;
  const ExactChange bank = WriteAccountExact(
      static_cast<int16_t>(-minutes), max_balance,
      // Under the record's lock, before the bank is written: the note, then every
      // file's new bytes staged beside it (nothing is in place yet).
      [&](int16_t before, int16_t after) {
        note_failed = !NoteTransaction({minutes, before, after, RecordIndex, BankRecord.Name, NodeRecord.NodeTime}, files);
        if (!note_failed) stage_failed = StageBbsFiles(files);
        // The note's flush ran beside the staging; the bank waits for both.
        if (!note_failed && !NoteOnDisk(files)) note_failed = true;
        return !note_failed && !stage_failed;
      },
      // Marked under the record's lock: until the mark is on disk no other writer may
      // change the record, since a recovery tells a write from none by the balance.
      // The one mark says both that the bank is written and that the files are staged.
      [&] {
        mark_failed = !MarkStaged(files);
        if (mark_failed) static_cast<void>(LeaveTransactionToRecovery());
      });
  if (mark_failed) {
    // The bank holds the change and the host has not been told: a recovery undoes it.
    RecoverOrphanedTransactions();
    FatalErrorMessage(kFatalJournalWrite, "Error writing to file: MINVAULT JOURNAL");
  }
  if (note_failed) FatalErrorMessage(kFatalJournalWrite, "Error writing to file: MINVAULT JOURNAL");
  if (stage_failed) {
    // Nothing was written but the note, and what was staged is gone again.
    ClearTransaction();
    BbsFileFailure(*stage_failed);
  }
  if (!bank.applied) return false;
  TellBbs(files, minutes);
  // A committed move is kept whatever becomes of the staged names later.
  MarkTransaction(journal::NoteStage::kCommitted);
  const int16_t node_time_before = NodeRecord.NodeTime;
  CommitBbsMove(minutes, false);
  doorkit::Session.TimeLimit = static_cast<int16_t>(doorkit::Session.TimeLimit + minutes);
  LogTransaction(minutes > 0 ? kLogWithdraw : kLogDeposit, static_cast<int16_t>(minutes > 0 ? minutes : -minutes),
                 bank.before, node_time_before, HandbackLogText());
  ClearTransaction();
  return true;
}

}  // namespace

// Each drawing of a dialog shows, and checks against, the balance as it stands on
// disk then; the change itself is checked again under the record's lock.
void WithdrawTime() {
  for (;;) {
    ReadAccount();
    doorkit::DoorClrScr();
    doorkit::DoorColor(11, 0);
    doorkit::DoorWriteLn("How many of your " + IntToStr(BankRecord.TimeStored) +
                         " minutes would you like to withdraw?");
    doorkit::DoorColor(10, 0);
    doorkit::DoorWrite("Amount: ");
    doorkit::DoorColor(12, 0);  // the typed amount is echoed in light red
    const int16_t amount = formats::TextToInt16(doorkit::DoorReadLine());
    // Beyond the balance, or more than the node time or TimeLimit can take without
    // wrapping round; each with its own reason. A host that caps the caller's time left
    // takes no more than fits under the cap.
    const std::optional<int32_t> bbs_room = BbsWithdrawLimit();
    const CallMinutes call = CallMinutesNow();
    const WithdrawCheck check = CheckWithdrawal(amount, call, bbs_room);
    switch (check) {
      case WithdrawCheck::kBeyondBalance: WithdrawRefusal(kNotThatMuchStored); break;
      case WithdrawCheck::kBbsCaps: WithdrawRefusal(BbsCapsWithdrawal(*bbs_room)); break;
      case WithdrawCheck::kBeyondBbs: WithdrawRefusal(BbsCannotHold(call)); break;
      case WithdrawCheck::kAllowed: break;
    }
    if (amount <= 0) return;
    if (check != WithdrawCheck::kAllowed) continue;
    if (ApplyMove(amount, INT16_MAX)) return;
    // Another node or the sysop took minutes since the balance was shown.
    LogUnchanged(kLogRefuseEmpty);
    WithdrawRefusal(kNotThatMuchStored);
  }
}

void DepositTime() {
  for (;;) {
    ReadAccount();
    doorkit::DoorClrScr();
    doorkit::DoorColor(15, 0);
    doorkit::DoorWriteLn("You currently have " + IntToStr(BankRecord.TimeStored) + " minutes in the bank");
    doorkit::DoorColor(11, 0);
    doorkit::DoorWriteLn("");
    const int16_t time_before = doorkit::Session.TimeLimit;
    const DepositRoomNow room = DepositRoomOf(CallMinutesNow(), MaxStore, BbsDepositLimit().minutes);
    doorkit::DoorWriteLn("You can store up to " + IntToStr(static_cast<int16_t>(room.minutes)) + " of your " +
                         IntToStr(doorkit::MinutesLeft()) + " remaining minutes into the bank");
    doorkit::DoorColor(12, 0);
    doorkit::DoorWriteLn("");
    doorkit::DoorWriteLn("Your sysop has set a maximum of " + IntToStr(MaxStore) + " minutes stored away.");
    doorkit::DoorColor(10, 0);  // the typed amount is echoed in light green
    doorkit::DoorWrite("Amount: ");
    const int16_t amount = formats::TextToInt16(doorkit::DoorReadLine());
    // Checked against the numbers as they are once the amount is typed (the sysop's
    // keys move the time limit meanwhile); the room is the one shown.
    const std::optional<DepositCap> refused = CheckDeposit(amount, CallMinutesNow(), room);
    if (refused) DepositRefusal(*refused, room.minutes);
    if (amount <= 0) return;
    if (refused) continue;
    if (!ApplyMove(static_cast<int16_t>(-amount), MaxStore)) {
      // The sysop or another node filled the account since the room was shown.
      LogUnchanged(kLogRefuseFull);
      DepositRefusal(DepositCap::kSysop, MaxStore);
      continue;
    }
    if (amount == time_before) {
      // All the time the door was given is in the bank: the host is to log the
      // caller off on return.
      doorkit::DoorColor(12, 0);
      doorkit::DoorWriteLn("You have stored away all of your available online time!");
      doorkit::DoorWriteLn("Returning you to the BBS, where you will be logged off!");
      doorkit::DoorWriteLn("");
      // The log-off request moves no minutes: no note is needed for it.
      WriteBbsFilesOrEnd(PlanBbsFiles(0, doorkit::MinutesLeft(), true));
      CommitBbsMove(0, true);
      ShowFarewell();
      platform::Halt(0);
    }
    return;
  }
}

}  // namespace door
