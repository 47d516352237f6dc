// The wwiv hand-back form (see WwivForm.h).
#include "door/handback/WwivForm.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "door/handback/FileChanges.h"
#include "door/handback/TextLines.h"
#include "doorkit/Output.h"
#include "store/ConflictWait.h"
#include "store/BbsFile.h"
#include "platform/dos/DosPath.h"
#include "platform/dos/TextFile.h"
#include "platform/file/FileCalls.h"
#include "platform/text/UpperCase.h"

namespace door::handback {

namespace {

// Hands time back by setting the extratime float in the caller's user.lst record. Start turns
// DOOR.SYS into a user number, data directory and name, takes the record length from config.json,
// then reads the record at number times length and checks its name before keeping it. Plan and
// LogText compute from the value kept in record_, so Start must succeed before either is asked.
// Plan writes nothing itself: it returns the old and new bytes with a guard on the name. The
// parsing and the arithmetic sit in free functions that touch no file.
constexpr std::size_t kUserNumberLine = 26;
constexpr std::size_t kDataDirLine = 33;
constexpr std::size_t kNameLine = 36;
constexpr int64_t kDefaultRecordLength = 1024;
constexpr std::size_t kExtraTimeBytes = 4;

std::string Trimmed(std::string_view text) { return std::string(TrimBlanks(text)); }

// Trailing slashes go first, so "/bbs/data/" gives "/bbs" and not "/bbs/data". A bare "data" gives
// "." and "/data" gives "/", so a file name can be appended in each case.
std::string ParentDirectory(std::string directory) {
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  const auto slash = directory.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : directory.substr(0, slash);
}

// The digits after "userreclen": in the JSON text; nullopt when the key is absent.
std::optional<std::string> UserRecLenText(std::string_view json) {
  constexpr std::string_view kKey = "\"userreclen\"";
  const auto at = json.find(kKey);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t i = at + kKey.size();
  while (i < json.size() && (json[i] == ' ' || json[i] == '\t' || json[i] == '\r' || json[i] == '\n')) ++i;
  // An empty string, unlike nullopt, says the key is there without a usable number, so
  // WwivRecordLength refuses it instead of assuming 1024. A quoted or negative value ends up empty
  // too, as no digit follows the colon.
  if (i >= json.size() || json[i] != ':') return std::string();
  ++i;
  while (i < json.size() && (json[i] == ' ' || json[i] == '\t' || json[i] == '\r' || json[i] == '\n')) ++i;
  std::size_t end = i;
  while (end < json.size() && json[end] >= '0' && json[end] <= '9') ++end;
  return std::string(json.substr(i, end - i));
}

// Shown on both sides once WWIV has held user.lst for a moment.
const store::WaitNotice kLockNotice = [] {
  doorkit::DoorWriteLn("");
  doorkit::DoorWriteLn("Waiting for the BBS to release its user file...");
};

std::string RangeFailure(store::BbsRangeResult result, const std::string& path) {
  switch (result) {
    case store::BbsRangeResult::kLockTimedOut:
      return path + " stayed locked by the BBS for " + std::to_string(store::kConflictWaitBoundMs / 1000) +
             " seconds";
    case store::BbsRangeResult::kMismatch: return path + " has no such record";
    case store::BbsRangeResult::kFailed:
    // FindRecord asks only about a result other than kDone, so that case merely completes the
    // switch.
    case store::BbsRangeResult::kDone: break;
  }
  return "cannot read " + path;
}

}  // namespace

// Checks that all three lines exist before parsing any, then refuses the first bad value and puts
// the reason in error. The name is raised to upper case here because WwivRecordHeadOf compares it
// with the record's name raised the same way.
std::optional<WwivCaller> WwivCallerFromDoorSys(std::string_view door_sys, std::string& error) {
  const std::optional<std::string_view> number_line = TextFileLine(door_sys, kUserNumberLine);
  const std::optional<std::string_view> dir_line = TextFileLine(door_sys, kDataDirLine);
  const std::optional<std::string_view> name_line = TextFileLine(door_sys, kNameLine);
  if (!number_line || !dir_line || !name_line) {
    error = "DOOR.SYS has fewer than 36 lines";
    return std::nullopt;
  }
  WwivCaller caller;
  if (!platform::dos::ParseNumber(Trimmed(*number_line), caller.user_number) || caller.user_number < 1) {
    error = "DOOR.SYS line 26 is no user number";
    return std::nullopt;
  }
  caller.data_dir = Trimmed(*dir_line);
  if (caller.data_dir.empty()) {
    error = "DOOR.SYS line 33 names no data directory";
    return std::nullopt;
  }
  caller.name = platform::text::UpperStr(Trimmed(*name_line));
  // The record's 31 name bytes include the NUL, so 30 characters is the longest name that can
  // match.
  if (caller.name.empty() || caller.name.size() >= kWwivNameBytes) {
    error = "DOOR.SYS line 36 is no WWIV user name";
    return std::nullopt;
  }
  return caller;
}

std::optional<int64_t> WwivRecordLength(const std::optional<std::string>& config_json, std::string& error) {
  if (!config_json) return kDefaultRecordLength;
  const std::optional<std::string> text = UserRecLenText(*config_json);
  if (!text) return kDefaultRecordLength;
  int32_t length = 0;
  // Nine digits at most keep the value within int32_t. The smallest length accepted is 872 + 4 =
  // 876, which just holds extratime; a shorter one would put the field in the next record.
  if (text->empty() || text->size() > 9 || !platform::dos::ParseNumber(*text, length) ||
      length < kWwivExtraTimeOffset + static_cast<int64_t>(kExtraTimeBytes)) {
    error = "userreclen in config.json is no record length that holds extratime";
    return std::nullopt;
  }
  return length;
}

float DecodeWwivExtraTime(std::string_view bytes) {
  uint32_t bits = 0;
  for (std::size_t i = 0; i < kExtraTimeBytes && i < bytes.size(); ++i) {
    // The cast to uint8_t comes first because a negative char would otherwise sign-extend and set
    // the higher bits.
    bits |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << (8 * i);
  }
  float seconds = 0;
  std::memcpy(&seconds, &bits, sizeof seconds);
  return seconds;
}

// Builds the bytes by shifting, so the file's order is little-endian on any host: 60.0 has the
// bits 0x42700000 and becomes 00 00 70 42.
std::string EncodeWwivExtraTime(float seconds) {
  uint32_t bits = 0;
  std::memcpy(&bits, &seconds, sizeof bits);
  std::string bytes(kExtraTimeBytes, '\0');
  for (std::size_t i = 0; i < kExtraTimeBytes; ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  return bytes;
}

float WwivExtraTimeAfter(float at_start, int32_t net_minutes) {
  // No net move leaves the field's own value, bit for bit: recovery tells a placed
  // field from an unplaced one by its bytes, and -0.0 + 0 would come out as +0.0.
  if (net_minutes == 0) return at_start;
  // A start of 120 seconds and 15 net minutes give 1020; 15 minutes deposited, net -15, give -780.
  // The sum is made in double and rounded to float once.
  return static_cast<float>(static_cast<double>(at_start) + static_cast<double>(net_minutes) * 60.0);
}

// With 60 minutes left, the two spare minutes make 62 * 60 = 3720 seconds, and (32767 - 3720) / 60
// leaves room for 484 minutes. The division rounds down, so the cap is not passed; from 545
// minutes left the room is 0.
int32_t WwivWithdrawRoom(int32_t minutes_left) {
  constexpr int32_t kMostSecondsLeft = 32767;
  const int32_t seconds = (minutes_left + 2) * 60;
  return seconds >= kMostSecondsLeft ? 0 : (kMostSecondsLeft - seconds) / 60;
}

std::optional<WwivRecordHead> WwivRecordHeadOf(std::string_view bytes, const std::string& caller_name,
                                               std::string& problem) {
  const std::string head(bytes.substr(0, kWwivNameBytes));
  const std::size_t nul = head.find('\0');
  const std::string name = head.substr(0, nul);
  // Without a NUL in the name field the record is refused even if its text matches. In that case
  // substr has taken the whole field, which the message then quotes.
  if (nul == std::string::npos || platform::text::UpperStr(name) != caller_name) {
    problem = "is \"" + name + "\", not the caller \"" + caller_name + "\" of DOOR.SYS line 36";
    return std::nullopt;
  }
  WwivRecordHead record;
  // Kept in the record's own case, not the upper-case form, because Plan's guard needs the bytes
  // as the file holds them.
  record.name_bytes = head.substr(0, nul + 1);
  // The size test is needed because substr throws when its start lies past the end.
  record.extratime = DecodeWwivExtraTime(bytes.size() > static_cast<std::size_t>(kWwivExtraTimeOffset)
                                             ? bytes.substr(kWwivExtraTimeOffset)
                                             : std::string_view());
  // Infinity or NaN would swallow the minutes added to it, so such a field cannot serve as a
  // starting value.
  if (!std::isfinite(record.extratime)) {
    problem = "holds no extratime in seconds";
    return std::nullopt;
  }
  return record;
}

namespace {

class WwivForm final : public Form {
 public:
  std::string_view Name() const override { return "wwiv"; }

  std::optional<std::string> Start(const StartInput& input) override {
    const std::optional<std::string> door_sys = store::ReadBbsFile(DropFile(input.drop_path, "DOOR.SYS"));
    if (!door_sys) return "MINVAULT_HANDBACK=wwiv needs the DOOR.SYS that WWIV writes in " + input.drop_path;
    return FindRecord(*door_sys);
  }

  std::optional<BbsFileChange> Plan(const CallState& call, const Move& move) override {
    const int32_t net_before = call.net_minutes;
    // Only while nothing has moved is the field its own starting value. After 10 minutes moved
    // from a start of 0 it holds 600, and taking that as the start would count the 10 minutes
    // twice.
    if (!record_.start_settled && net_before == 0) {
      std::string field;
      if (store::ReadBbsRange(record_.user_lst, record_.offset + kWwivExtraTimeOffset, kExtraTimeBytes, field,
                                 &kLockNotice) == store::BbsRangeResult::kDone &&
          std::isfinite(DecodeWwivExtraTime(field))) {
        record_.extratime_at_start = DecodeWwivExtraTime(field);
      }
      // Settled even when the read failed or gave no finite number; the value from start-up then
      // stays in use.
      record_.start_settled = true;
    }
    BbsFileChange change;
    change.host_path = record_.user_lst;
    change.offset = record_.offset + kWwivExtraTimeOffset;
    // Both values are computed from the start, not read from the file. With a start of 0, 10
    // minutes moved and 5 more asked for, before holds 600 seconds and after 900.
    change.before = EncodeWwivExtraTime(WwivExtraTimeAfter(record_.extratime_at_start, net_before));
    change.after = EncodeWwivExtraTime(WwivExtraTimeAfter(record_.extratime_at_start, net_before + move.minutes));
    // Ties the change to the record's name, so that a user.lst whose record now belongs to someone
    // else can be told from the caller's.
    change.guard = store::BbsRangeGuard{record_.offset, record_.name_bytes};
    change.lock_notice = &kLockNotice;
    return change;
  }

  // extratime takes any amount back.
  DepositRoom DepositRoomFor(const CallState& /*call*/) const override { return DepositRoom{}; }

  std::optional<int32_t> WithdrawRoom(int32_t time_limit) const override { return WwivWithdrawRoom(time_limit); }

  // "wwiv:<extratime seconds after the call's net minutes>".
  std::optional<std::string> LogText(const CallState& call) const override {
    const float seconds = WwivExtraTimeAfter(record_.extratime_at_start, call.net_minutes);
    char text[48];
    // Whole seconds print without decimals, as in "wwiv:900"; a field with a fraction, or one of a
    // billion or more, gets two.
    if (seconds == std::trunc(seconds) && std::fabs(seconds) < 1e9f) {
      std::snprintf(text, sizeof text, "wwiv:%.0f", static_cast<double>(seconds));
    } else {
      std::snprintf(text, sizeof text, "wwiv:%.2f", static_cast<double>(seconds));
    }
    return std::string(text);
  }

 private:
  // The caller's record as found at start-up.
  struct Record {
    std::string user_lst;    // host path
    int64_t offset = 0;      // of the record in the file
    std::string name_bytes;  // the name and its NUL, as the record holds them
    float extratime_at_start = 0;
    // Taken again before the first move: a recovery of a killed door's note, which runs
    // before each move, may have put the field back since start-up.
    bool start_settled = false;
  };

  // Reads the caller's record from the DOOR.SYS image; nullopt when it is found and
  // checked, else the message that ends the door.
  std::optional<std::string> FindRecord(std::string_view door_sys) {
    const std::string lead = "MINVAULT_HANDBACK=wwiv: ";
    std::string error;
    const std::optional<WwivCaller> caller = WwivCallerFromDoorSys(door_sys, error);
    if (!caller) return lead + error;
    const std::string data_dir = platform::dos::HostPath(caller->data_dir);
    const std::string config_path = platform::dos::HostPath(ParentDirectory(data_dir) + "/config.json");
    const std::optional<std::string> config_json =
        store::BbsFileMissing(config_path) ? std::nullopt : store::ReadBbsFile(config_path);
    // A config.json that exists but cannot be read must end the door. Falling back to 1024 could
    // give a wrong record length, and so the place of another user's record.
    if (!config_json && !store::BbsFileMissing(config_path)) return lead + "cannot read " + config_path;
    const std::optional<int64_t> length = WwivRecordLength(config_json, error);
    if (!length) return lead + error + " (" + config_path + ")";

    Record found;
    found.user_lst = platform::dos::HostPath(data_dir + "/user.lst");
    // A file the door may read but not write is told now, not after the bank moved.
    if (!platform::file::MayReadAndWrite(found.user_lst)) {
      return lead + found.user_lst + " is not there or not writable by this door (uid " +
             std::to_string(::geteuid()) + ")";
    }
    // User 5 with 1024-byte records starts at byte 5120, and its extratime at 5992. The product is
    // taken in 64 bits, so a large user number does not overflow.
    found.offset = int64_t{caller->user_number} * *length;
    // The name and extratime in one read under one hold of the lock.
    std::string bytes;
    const store::BbsRangeResult read = store::ReadBbsRange(
        found.user_lst, found.offset, kWwivExtraTimeOffset + kExtraTimeBytes, bytes, &kLockNotice);
    if (read != store::BbsRangeResult::kDone) {
      return lead + RangeFailure(read, found.user_lst) + " (record " + std::to_string(caller->user_number) + ")";
    }
    std::string problem;
    const std::optional<WwivRecordHead> head = WwivRecordHeadOf(bytes, caller->name, problem);
    if (!head) {
      return lead + "record " + std::to_string(caller->user_number) + " of " + found.user_lst + " " + problem;
    }
    found.name_bytes = head->name_bytes;
    found.extratime_at_start = head->extratime;
    // Stored only after every check has passed, so a failed start leaves record_ as it was.
    record_ = std::move(found);
    return std::nullopt;
  }

  Record record_;
};

}  // namespace

std::unique_ptr<Form> MakeWwivForm() { return std::make_unique<WwivForm>(); }

}  // namespace door::handback
