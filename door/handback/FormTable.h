// The hand-back forms a node names in MINVAULT_HANDBACK, as one table with a row per
// form, and the set of forms a node uses. Parsing the setting, planning a move's
// files, the limits the host sets, the log text and what the journal's note records
// all go through the set, so a new BBS's form is its own module and one row here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "door/handback/HandbackForm.h"

namespace door::handback {

// A row of the table: makes the form's object.
using FormFactory = std::unique_ptr<Form> (*)();
std::span<const FormFactory> FormTable();

// The forms a node uses, in the table's order.
class FormSet {
 public:
  FormSet() = default;
  explicit FormSet(std::vector<std::unique_ptr<Form>> forms) : forms_(std::move(forms)) {}

  // The forms as a comma-separated list, in the table's order (for the log).
  std::string Names() const;

  // doors.tmp must exist at start-up when it alone tells the host.
  bool NodeFileRequired() const;
  // Some form writes its file in the drop directory.
  bool WritesInDropDirectory() const;

  // Each form reads what it needs, in order; the first problem ends the door.
  std::optional<std::string> Start(const StartInput& input);

  // The host adds the minutes the bank gives.
  bool GivesTime() const;
  // The most a deposit may take: the largest room any form leaves (nullopt: no limit).
  DepositRoom DepositRoomFor(const CallState& call) const;
  // The most a withdrawal may add: the smallest room any form leaves (nullopt: no
  // limit).
  std::optional<int32_t> WithdrawRoom(int32_t time_limit) const;

  // Every file of the forms as it becomes with the move.
  std::vector<BbsFileChange> Plan(const CallState& call, const Move& move);

  // What the forms tell the host now, for the log: "doorstmp:45,moduser:15", "none"
  // when nothing; nullopt when doors.tmp alone tells it (the log line carries the node
  // time already).
  std::optional<std::string> LogText(const CallState& call) const;

 private:
  std::vector<std::unique_ptr<Form>> forms_;
};

// doorstmp alone: the forms of a node that names none.
FormSet DefaultForms();

// A comma-separated list of form names; blanks around names are ignored and an empty
// or missing setting means doorstmp. On a bad list, error names the fault.
std::optional<FormSet> ParseHandbackForms(std::optional<std::string_view> setting, std::string& error);

}  // namespace door::handback
