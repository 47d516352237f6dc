// One hand-back form: one way the caller's new time reaches the host BBS. Each form is
// a small object made from its row in the form table (door/handback/FormTable.h): it
// reads what it needs at start-up, plans the file it changes for a move, says how much
// the host lets the caller deposit and withdraw through it, and gives its log text.
// Everything it is asked takes the call's state as values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "door/DoorState.h"
#include "door/handback/BbsFileChange.h"

namespace door::handback {

// What the forms read at start-up from.
struct StartInput {
  std::string drop_path;           // the drop directory as the drop file names it (DOS form)
  bool node_file_present = false;  // the node keeps a doors.tmp
};

// The call as the hand-back sees it before a move.
struct CallState {
  int32_t net_minutes = 0;         // moved into the caller's time so far this call
  NodeRecordData node;             // the node time record as the door holds it
  bool logoff_requested = false;   // a log-off request was written already
};

// One move of minutes into the caller's time (negative for a deposit).
struct Move {
  int16_t minutes = 0;
  int16_t minutes_left = 0;  // the caller's minutes once the move is made
  bool logoff = false;       // this move asks the host to log the caller off
};

// The most a deposit may take by what the host can take back through a form: nullopt
// for no limit. from_balance: the host takes time back only from the caller's minute
// balance (the refusal then names that balance).
struct DepositRoom {
  std::optional<int32_t> minutes;
  bool from_balance = false;
};

class Form {
 public:
  virtual ~Form() = default;

  // The form's name in MINVAULT_HANDBACK.
  virtual std::string_view Name() const = 0;
  // True for the form that writes the node time file doors.tmp.
  virtual bool UsesNodeFile() const { return false; }
  // True for a form that tells the host the caller's time by itself, without doors.tmp
  // (doors.tmp is then optional at start-up).
  virtual bool TellsTimeWithoutNodeFile() const { return true; }
  // True for a form that writes its file in the drop directory (the node hold then
  // covers that directory).
  virtual bool WritesInDropDirectory() const { return false; }
  // True when the host adds the minutes a withdrawal gives through this form.
  virtual bool GivesTime() const { return true; }
  // True for a form that cannot be named with others.
  virtual bool NamedAlone() const { return false; }

  // Reads what the form needs at start-up; nullopt when ready, else the message that
  // ends the door.
  virtual std::optional<std::string> Start(const StartInput& input) = 0;
  // The file this form changes for the move, nullopt when it writes none.
  virtual std::optional<BbsFileChange> Plan(const CallState& call, const Move& move) = 0;
  virtual DepositRoom DepositRoomFor(const CallState& call) const = 0;
  // The most a withdrawal may add for a caller with time_limit minutes left; nullopt:
  // no limit.
  virtual std::optional<int32_t> WithdrawRoom(int32_t /*time_limit*/) const { return std::nullopt; }
  // "<name>:<what the host is told>" for the log; nullopt when the form tells nothing.
  virtual std::optional<std::string> LogText(const CallState& call) const = 0;
};

}  // namespace door::handback
