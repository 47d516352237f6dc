// The table of hand-back forms and the set a node uses (see FormTable.h).
#include "door/handback/FormTable.h"

#include <algorithm>
#include <array>

#include "door/handback/DoorSysForm.h"
#include "door/handback/DoorsTmpForm.h"
#include "door/handback/ModUserForm.h"
#include "door/handback/NoneForm.h"
#include "door/handback/ResultForm.h"
#include "door/handback/TextLines.h"
#include "door/handback/WwivForm.h"

namespace door::handback {

namespace {

// One row per form, in the order they are written, logged and listed.
constexpr std::array<FormFactory, 6> kForms = {
    MakeDoorsTmpForm, MakeModUserForm, MakeDoorSysForm, MakeResultForm, MakeWwivForm, MakeNoneForm,
};

// "doorstmp, moduser, ... or none", for the message on an unknown name.
std::string KnownNames() {
  std::string names;
  for (std::size_t i = 0; i < kForms.size(); ++i) {
    // With six rows, a comma goes before the second to fifth names and " or " before the sixth.
    if (i > 0) names += i + 1 == kForms.size() ? " or " : ", ";
    names += kForms[i]()->Name();
  }
  return names;
}

}  // namespace

std::span<const FormFactory> FormTable() { return kForms; }

std::string FormSet::Names() const {
  std::string names;
  for (const auto& form : forms_) {
    if (!names.empty()) names += ',';
    names += form->Name();
  }
  return names;
}

bool FormSet::NodeFileRequired() const {
  const auto uses = [](const auto& form) { return form->UsesNodeFile(); };
  const auto tells = [](const auto& form) { return form->TellsTimeWithoutNodeFile(); };
  // The node file is needed when some form uses it and no form in the set can tell the time
  // without it. With doorstmp alone the first test is true and no form passes the second, so the
  // answer is true.
  return std::any_of(forms_.begin(), forms_.end(), uses) && std::none_of(forms_.begin(), forms_.end(), tells);
}

bool FormSet::WritesInDropDirectory() const {
  return std::any_of(forms_.begin(), forms_.end(), [](const auto& form) { return form->WritesInDropDirectory(); });
}

std::optional<std::string> FormSet::Start(const StartInput& input) {
  for (const auto& form : forms_) {
    // The first problem ends the start-up, so the forms after it in the set are not started.
    if (std::optional<std::string> problem = form->Start(input)) return problem;
  }
  return std::nullopt;
}

bool FormSet::GivesTime() const {
  return std::all_of(forms_.begin(), forms_.end(), [](const auto& form) { return form->GivesTime(); });
}

DepositRoom FormSet::DepositRoomFor(const CallState& call) const {
  // The most generous form decides: rooms of 0 and 30 give 30. When doorstmp is inactive (0) and
  // the doorsys balance is also 0, the tie goes to doorsys, so RequestDeposit tells the caller
  // that the minute balance is empty.
  std::optional<DepositRoom> largest;
  for (const auto& form : forms_) {
    const DepositRoom room = form->DepositRoomFor(call);
    if (!largest) {
      largest = room;
      continue;
    }
    if (!largest->minutes) break;  // no limit already
    // A tie goes to the room of the caller's minute balance, whose refusal names it.
    if (!room.minutes || *room.minutes > *largest->minutes ||
        (*room.minutes == *largest->minutes && room.from_balance)) {
      largest = room;
    }
  }
  // A set without forms offers no room, so deposits are refused.
  return largest.value_or(DepositRoom{0});
}

// The tightest cap wins, the opposite of the deposit room: caps of 40 and 25 give 25, and forms
// without a cap are passed over. An empty result means that no form sets a limit.
std::optional<int32_t> FormSet::WithdrawRoom(int32_t time_limit) const {
  std::optional<int32_t> smallest;
  for (const auto& form : forms_) {
    const std::optional<int32_t> room = form->WithdrawRoom(time_limit);
    if (room && (!smallest || *room < *smallest)) smallest = room;
  }
  return smallest;
}

std::vector<BbsFileChange> FormSet::Plan(const CallState& call, const Move& move) {
  std::vector<BbsFileChange> files;
  for (const auto& form : forms_) {
    // A form with nothing to write, such as an inactive doorstmp, adds no entry, so positions in
    // the list need not match positions in the set.
    if (std::optional<BbsFileChange> change = form->Plan(call, move)) files.push_back(std::move(*change));
  }
  return files;
}

std::optional<std::string> FormSet::LogText(const CallState& call) const {
  std::string text;
  for (const auto& form : forms_) {
    const std::optional<std::string> item = form->LogText(call);
    if (!item) continue;
    if (!text.empty()) text += ',';
    text += *item;
  }
  // A set that depends on the node file gives no text once a form has supplied an item; if none
  // did, the result is still "none".
  if (NodeFileRequired() && !text.empty()) return std::nullopt;
  return text.empty() ? "none" : text;
}

FormSet DefaultForms() {
  std::vector<std::unique_ptr<Form>> forms;
  forms.push_back(MakeDoorsTmpForm());
  return FormSet(std::move(forms));
}

std::optional<FormSet> ParseHandbackForms(std::optional<std::string_view> setting, std::string& error) {
  if (!setting || TrimBlanks(*setting).empty()) return DefaultForms();
  // Kept apart from the made forms because the search below also creates the rows it merely
  // compares. A name given twice marks the same row again and does not add a second form.
  std::array<bool, kForms.size()> named_rows{};
  std::vector<std::unique_ptr<Form>> made(kForms.size());
  std::string_view rest = *setting;
  int named = 0;
  std::optional<std::string> alone;  // a form that cannot be named with others
  for (;;) {
    const auto comma = rest.find(',');
    const std::string_view name = TrimBlanks(rest.substr(0, comma));
    bool known = false;
    for (std::size_t row = 0; row < kForms.size() && !known; ++row) {
      if (!made[row]) made[row] = kForms[row]();
      if (made[row]->Name() != name) continue;
      known = true;
      named_rows[row] = true;
      if (made[row]->NamedAlone()) alone = std::string(name);
    }
    if (!known) {
      // A trailing comma also ends here: after "doorsys," the rest is empty, so the next name is
      // empty.
      error = name.empty() ? "MINVAULT_HANDBACK has an empty form in \"" + std::string(*setting) + "\""
                           : "MINVAULT_HANDBACK form \"" + std::string(name) + "\" is unknown (" + KnownNames() + ")";
      return std::nullopt;
    }
    ++named;
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  // Tested after the whole list is read, so it does not matter whether the form that must stand
  // alone came first or last.
  if (alone && named > 1) {
    error = "MINVAULT_HANDBACK form \"" + *alone + "\" cannot be named with other forms";
    return std::nullopt;
  }
  std::vector<std::unique_ptr<Form>> forms;
  // Walking the table instead of the setting fixes the order: "doorsys,doorstmp" still puts
  // doorstmp first. Forms that were created but not named are dropped with the local list.
  for (std::size_t row = 0; row < kForms.size(); ++row) {
    if (named_rows[row]) forms.push_back(std::move(made[row]));
  }
  return FormSet(std::move(forms));
}

}  // namespace door::handback
