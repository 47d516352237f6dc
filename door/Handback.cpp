// The hand-back to the host (see Handback.h).
#include "door/Handback.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "door/DoorState.h"
#include "door/NodeTime.h"
#include "doorkit/Output.h"
#include "doorkit/Session.h"
#include "store/BbsFile.h"
#include "platform/Halt.h"
#include "platform/dos/FileReplace.h"
#include "platform/file/FileCalls.h"
#include "platform/dos/Setting.h"

namespace door {

handback::FormSet Handback = handback::DefaultForms();

namespace {

constexpr const char* kSettingName = "MINVAULT_HANDBACK";

// Sum of the moves committed in this call, positive when minutes went to the caller: a withdrawal
// of 30 and a deposit of 10 leave 20. StartHandback clears it and CommitBbsMove adds to it.
int32_t net_minutes = 0;
bool logoff_requested = false;

// Ends the door with the message alone, without the log line or the "Please inform the sysop!"
// text that FatalErrorMessage adds.
[[noreturn]] void HandbackFailure(const std::string& message) {
  doorkit::DoorColor(12, 0);
  doorkit::DoorWriteLn(doorkit::Cut255(message));
  doorkit::DoorColor(7, 0);
  platform::Halt(0);
}

// The call as the forms are asked about it.
handback::CallState Call() { return handback::CallState{net_minutes, NodeRecord, logoff_requested}; }

// doors.tmp goes through the node time module's rewrite. A field in a host's record
// file is written in place under the host's lock; lock_timed_out tells a host that held
// it for the whole wait.
NodeWriteResult WriteOne(const BbsFileChange& file, const std::string& bytes, bool* lock_timed_out = nullptr) {
  // An offset of 0 or more marks a field inside a record file, so only those bytes are written and
  // the rest of the file stays the host's. This test comes first, before the whole-file cases.
  if (file.offset >= 0) {
    const store::BbsRangeResult result =
        store::WriteBbsRange(file.host_path, file.offset, bytes, file.guard, file.lock_notice);
    if (lock_timed_out != nullptr) *lock_timed_out = result == store::BbsRangeResult::kLockTimedOut;
    return result == store::BbsRangeResult::kDone ? NodeWriteResult::kWritten : NodeWriteResult::kWriteFailed;
  }
  if (!file.node_file) {
    return store::ReplaceBbsFile(file.host_path, bytes) ? NodeWriteResult::kWritten
                                                           : NodeWriteResult::kWriteFailed;
  }
  NodeRecordBytes image{};
  // The image must fill the node record exactly (42 bytes). Any other size is refused before
  // doors.tmp is touched.
  if (bytes.size() != image.size()) return NodeWriteResult::kWriteFailed;
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(bytes[i]);
  return TryWriteNodeImage(image);
}

// Puts a written file back as it was; a file that was not there is removed again.
// This runs on a failing disk already reported, so its own results are not examined.
void RestoreOne(const BbsFileChange& file) {
  // An empty before means the file did not exist when the change was planned, so undoing the write
  // means removing it.
  if (file.before) {
    static_cast<void>(WriteOne(file, *file.before));
  } else {
    static_cast<void>(store::RemoveBbsFile(file.host_path));
  }
}

}  // namespace

void ReadHandbackSetting() {
  const std::optional<std::string> setting = platform::dos::Setting(kSettingName);
  std::string error;
  // The view handed to the parser points into setting, which therefore has to outlive this call.
  // An unset variable is passed on as nullopt, and the parser picks the default.
  std::optional<handback::FormSet> forms =
      handback::ParseHandbackForms(setting ? std::optional<std::string_view>(*setting) : std::nullopt, error);
  if (!forms) HandbackFailure(error);
  Handback = std::move(*forms);
}

bool NodeTimeFileRequired() { return Handback.NodeFileRequired(); }

void StartHandback(bool node_file_present) {
  // The totals are cleared before the forms start, so a new call begins with no net minutes and no
  // log-off request.
  net_minutes = 0;
  logoff_requested = false;
  if (const std::optional<std::string> problem =
          Handback.Start({doorkit::Session.DropPath, node_file_present})) {
    HandbackFailure(*problem);
  }
}

bool BbsTakesWithdrawals() { return Handback.GivesTime(); }

handback::DepositRoom BbsDepositLimit() { return Handback.DepositRoomFor(Call()); }

std::optional<int32_t> BbsWithdrawLimit() { return Handback.WithdrawRoom(doorkit::Session.TimeLimit); }

// Changes no state: Call() gives the totals before this move, and the move itself is passed beside
// them. The totals take it in only through CommitBbsMove, so a plan that is never written leaves
// nothing to undo here.
std::vector<BbsFileChange> PlanBbsFiles(int16_t minutes, int16_t minutes_left, bool logoff) {
  return Handback.Plan(Call(), {minutes, minutes_left, logoff});
}

std::optional<BbsWriteFailure> WriteBbsFiles(const std::vector<BbsFileChange>& files) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    bool lock_timed_out = false;
    const NodeWriteResult result = WriteOne(files[i], files[i].after, &lock_timed_out);
    if (result == NodeWriteResult::kWritten) continue;
    // Undoes in reverse order, starting below the failed file: a failure at index 2 restores 1,
    // then 0. The test j-- > 0 stops the unsigned counter before it wraps, and a failure at index
    // 0 restores nothing.
    for (std::size_t j = i; j-- > 0;) RestoreOne(files[j]);
    return BbsWriteFailure{files[i].host_path, files[i].node_file, result, i, lock_timed_out};
  }
  return std::nullopt;
}

namespace {

BbsWriteFailure FailureOf(const std::vector<BbsFileChange>& files, std::size_t index,
                          platform::dos::ReplaceResult result) {
  return BbsWriteFailure{files[index].host_path, files[index].node_file, NodeWriteResultOf(result), index};
}

}  // namespace

// Takes the list by reference because it records in_place in each entry. PutBbsFilesInPlace must
// get this same list afterwards, since it relies on those flags and tokens.
std::optional<BbsWriteFailure> StageBbsFiles(std::vector<BbsFileChange>& files) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].offset >= 0) {
      files[i].in_place = true;  // a field in a record file: written in place, nothing staged
      continue;
    }
    const platform::dos::ReplaceResult result =
        platform::dos::StageReplacement(files[i].host_path, files[i].token, files[i].after, files[i].in_place);
    if (result == platform::dos::ReplaceResult::kWritten) continue;
    for (std::size_t j = i; j-- > 0;) {
      // Entries marked in_place have no staged copy beside them, so there is nothing to remove for
      // them.
      if (!files[j].in_place) platform::file::Remove(platform::dos::StagedPath(files[j].host_path, files[j].token));
    }
    return FailureOf(files, i, result);
  }
  return std::nullopt;
}

// Unlike WriteBbsFiles, a failure here restores nothing. The returned index tells how many files
// already went in: index 2 means files 0 and 1 hold their new bytes, and PutBackBbsFiles with a
// count of 2 undoes just those.
std::optional<BbsWriteFailure> PutBbsFilesInPlace(const std::vector<BbsFileChange>& files) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].offset >= 0) {
      bool lock_timed_out = false;
      const NodeWriteResult result = WriteOne(files[i], files[i].after, &lock_timed_out);
      if (result != NodeWriteResult::kWritten) {
        return BbsWriteFailure{files[i].host_path, files[i].node_file, result, i, lock_timed_out};
      }
      continue;
    }
    const platform::dos::ReplaceResult result =
        platform::dos::PutStagedInPlace(files[i].host_path, files[i].token, files[i].after, files[i].in_place);
    if (result != platform::dos::ReplaceResult::kWritten) return FailureOf(files, i, result);
  }
  return std::nullopt;
}

void PutBackBbsFiles(const std::vector<BbsFileChange>& files, std::size_t count) {
  // The count is capped at the list's size, so a larger one restores every file instead of reading
  // past the end.
  for (std::size_t j = std::min(count, files.size()); j-- > 0;) RestoreOne(files[j]);
}

// Meant to run after the files are written, since later plans build on these totals. A log-off
// request, once set, stays set until StartHandback; passing false does not clear it.
void CommitBbsMove(int16_t minutes, bool logoff) {
  net_minutes += minutes;
  NodeRecord.NodeTime = static_cast<int16_t>(NodeRecord.NodeTime + minutes);
  if (logoff) {
    logoff_requested = true;
    MarkLogoff();
  }
}

int32_t HandbackNetMinutes() { return net_minutes; }

std::optional<std::string> HandbackLogText() { return Handback.LogText(Call()); }

}  // namespace door
