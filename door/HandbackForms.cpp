// The hand-back forms and their file texts (see HandbackForms.h).
#include "door/HandbackForms.h"

#include <algorithm>
#include <vector>

namespace {

// Strips blanks and tabs only, and gives an empty view for text made of nothing else. The result
// points into the caller's text.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// One line of a text file without its end (CR LF, CR or a lone LF): where its text
// starts and how long it is.
struct LineSpan {
  std::size_t start = 0;
  std::size_t length = 0;
};

// Keeps offsets, not copies, so DoorSysWithBalance can splice around a line. "a\r\n\r\nb" gives
// starts 0, 3 and 5 with lengths 1, 0 and 1. A line end at the very end of the text adds no empty
// line after it.
std::vector<LineSpan> SplitLines(std::string_view text) {
  std::vector<LineSpan> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    lines.push_back({at, end - at});
    if (end < text.size() && text[end] == '\r') {
      ++end;
      if (end < text.size() && text[end] == '\n') ++end;
    } else if (end < text.size()) {
      ++end;  // a lone LF
    }
    at = end;
  }
  return lines;
}

// Counted from 1, so the line's index in the split list is 41.
constexpr std::size_t kDoorSysBalanceLine = 42;

}  // namespace

std::optional<HandbackForms> ParseHandbackForms(std::optional<std::string_view> setting, std::string& error) {
  HandbackForms forms;
  if (!setting || Trim(*setting).empty()) {
    forms.doorstmp = true;
    return forms;
  }
  std::string_view rest = *setting;
  int named = 0;
  for (;;) {
    const auto comma = rest.find(',');
    // Without a comma, find gives npos and substr takes all that is left, which makes this the
    // last name.
    const std::string_view name = Trim(rest.substr(0, comma));
    if (name == "doorstmp") {
      forms.doorstmp = true;
    } else if (name == "moduser") {
      forms.moduser = true;
    } else if (name == "doorsys") {
      forms.doorsys = true;
    } else if (name == "result") {
      forms.result = true;
    } else if (name == "wwiv") {
      forms.wwiv = true;
    } else if (name == "none") {
      forms.none = true;
    } else {
      // An empty name is an error too: "wwiv," leaves an empty rest after the comma, and the next
      // pass stops here.
      error = name.empty() ? "MINVAULT_HANDBACK has an empty form in \"" + std::string(*setting) + "\""
                           : "MINVAULT_HANDBACK form \"" + std::string(name) +
                                 "\" is unknown (doorstmp, moduser, doorsys, result, wwiv or none)";
      return std::nullopt;
    }
    // Counts names, not distinct forms: "wwiv,wwiv" passes as one form, but "none,none" counts 2
    // and is refused below.
    ++named;
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  if (forms.none && named > 1) {
    error = "MINVAULT_HANDBACK form \"none\" cannot be named with other forms";
    return std::nullopt;
  }
  return forms;
}

// The order is fixed, whatever the setting's was: "wwiv,doorstmp" comes back as "doorstmp,wwiv".
std::string HandbackFormNames(const HandbackForms& forms) {
  std::string names;
  const auto add = [&names](bool on, const char* name) {
    if (!on) return;
    if (!names.empty()) names += ',';
    names += name;
  };
  add(forms.doorstmp, "doorstmp");
  add(forms.moduser, "moduser");
  add(forms.doorsys, "doorsys");
  add(forms.result, "result");
  add(forms.wwiv, "wwiv");
  add(forms.none, "none");
  return names;
}

std::string ModUserText(int32_t net_minutes) {
  std::string text = "0\r\n";
  for (int line = 2; line <= 8; ++line) text += "\r\n";
  text += std::to_string(net_minutes) + "\r\n";
  return text;
}

std::optional<std::string_view> TextFileLine(std::string_view text, std::size_t number) {
  const std::vector<LineSpan> lines = SplitLines(text);
  // Lines count from 1; refusing 0 keeps number - 1 from wrapping round.
  if (number == 0 || lines.size() < number) return std::nullopt;
  return text.substr(lines[number - 1].start, lines[number - 1].length);
}

std::optional<int32_t> DoorSysBalance(std::string_view door_sys) {
  const std::vector<LineSpan> lines = SplitLines(door_sys);
  if (lines.size() < kDoorSysBalanceLine) return std::nullopt;
  const LineSpan line = lines[kDoorSysBalanceLine - 1];
  const std::string_view text = Trim(door_sys.substr(line.start, line.length));
  // Nine digits at most, so the largest value, 999999999, fits an int32_t and stoi cannot throw
  // for range.
  if (text.empty() || text.size() > 9) return std::nullopt;
  // Digits only: a sign or a decimal point gives nullopt, so "-5" is no balance.
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return std::stoi(std::string(text));
}

// Replaces only the text of the balance line; its line end and all the other bytes stay as they
// were. A negative balance is written as 0.
std::optional<std::string> DoorSysWithBalance(std::string_view door_sys, int32_t balance) {
  const std::vector<LineSpan> lines = SplitLines(door_sys);
  if (lines.size() < kDoorSysBalanceLine) return std::nullopt;
  const LineSpan line = lines[kDoorSysBalanceLine - 1];
  std::string text(door_sys.substr(0, line.start));
  text += std::to_string(std::max<int32_t>(balance, 0));
  text += door_sys.substr(line.start + line.length);
  return text;
}

std::string ResultText(int32_t net_minutes, int32_t minutes_left, bool logoff) {
  return "net=" + std::to_string(net_minutes) + "\nleft=" + std::to_string(minutes_left) +
         "\nlogoff=" + (logoff ? "1" : "0") + "\n";
}

std::optional<int32_t> HostDepositRoom(const HandbackForms& forms, bool doorstmp_active, int32_t doorsys_balance,
                                       int32_t net_minutes) {
  if (forms.none) return 0;
  // One active form without a limit lifts it for the whole set, so this comes before the balance
  // test. An inactive doorstmp does not count.
  if ((forms.doorstmp && doorstmp_active) || forms.result || forms.wwiv) return std::nullopt;
  // A start balance of 60 with 20 net minutes withdrawn leaves room for 80; with 70 net deposited
  // the sum is -10, so the room is 0.
  if (forms.doorsys) return std::max<int32_t>(doorsys_balance + net_minutes, 0);
  return 0;  // MODUSER.DAT alone: the caller's minute balance is unknown here
}
