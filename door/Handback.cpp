// The hand-back to the host (see Handback.h).
#include "door/Handback.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "door/DoorState.h"
#include "door/HandbackWwiv.h"
#include "door/NodeTime.h"
#include "doorkit/Output.h"
#include "doorkit/Session.h"
#include "store/BbsFile.h"
#include "journal/Note.h"
#include "platform/Halt.h"
#include "platform/dos/DosPath.h"
#include "platform/dos/FileReplace.h"
#include "platform/file/FileCalls.h"
#include "platform/dos/Setting.h"

HandbackForms Handback{.doorstmp = true};

namespace {

constexpr const char* kSettingName = "MINVAULT_HANDBACK";
constexpr const char* kModUserName = "MODUSER.DAT";
constexpr const char* kDoorSysName = "DOOR.SYS";
constexpr const char* kResultName = "minvault.res";

bool node_file_active = true;
int32_t doorsys_balance = 0;  // DOOR.SYS line 42 as read at start-up
std::string doorsys_image;    // DOOR.SYS as read at start-up
int32_t net_minutes = 0;
bool logoff_requested = false;

[[noreturn]] void HandbackFailure(const std::string& message) {
  DoorColor(12, 0);
  DoorWriteLn(Cut255(message));
  DoorColor(7, 0);
  platform::Halt(0);
}

std::string DropFile(const char* name) { return platform::dos::HostPath(Session.DropPath + name); }

// The path a replace writes, trusted links followed; the path itself when it cannot
// be resolved (the write then fails and says so).
std::string WrittenPath(const std::string& host_path) {
  std::string target;
  return platform::dos::ReplaceTarget(host_path, target) == platform::dos::ReplaceResult::kWritten ? target : host_path;
}

// The file's bytes now, as the planned change's "before".
HostFileChange Change(const std::string& host_path, std::string after) {
  HostFileChange change;
  change.host_path = WrittenPath(host_path);
  change.before = store::ReadBbsFile(change.host_path);
  change.after = std::move(after);
  change.token = journal::NewStageToken();
  return change;
}

// doors.tmp goes through the node time module's rewrite, with NodeRecord holding the
// bytes to write for the moment; NodeRecord is put back afterwards. A field in a
// host's record file is written in place under the host's lock; lock_timed_out tells
// a host that held it for the whole wait.
NodeWriteResult WriteOne(const HostFileChange& file, const std::string& bytes, bool* lock_timed_out = nullptr) {
  if (file.offset >= 0) {
    const store::BbsRangeResult result =
        store::WriteBbsRange(file.host_path, file.offset, bytes, file.guard, &WwivLockNotice());
    if (lock_timed_out != nullptr) *lock_timed_out = result == store::BbsRangeResult::kLockTimedOut;
    return result == store::BbsRangeResult::kDone ? NodeWriteResult::kWritten : NodeWriteResult::kWriteFailed;
  }
  if (!file.node_file) {
    return store::ReplaceBbsFile(file.host_path, bytes) ? NodeWriteResult::kWritten
                                                           : NodeWriteResult::kWriteFailed;
  }
  NodeRecordBytes image{};
  if (bytes.size() != image.size()) return NodeWriteResult::kWriteFailed;
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(bytes[i]);
  const NodeRecordData saved = NodeRecord;
  NodeRecord = DecodeNodeRecord(image);
  const NodeWriteResult result = TryWriteNodeTime();
  NodeRecord = saved;
  return result;
}

// Puts a written file back as it was; a file that was not there is removed again.
// This runs on a failing disk already reported, so its own results are not examined.
void RestoreOne(const HostFileChange& file) {
  if (file.before) {
    static_cast<void>(WriteOne(file, *file.before));
  } else {
    static_cast<void>(store::RemoveBbsFile(file.host_path));
  }
}

std::string NodeBytes(const NodeRecordData& record) {
  const NodeRecordBytes bytes = EncodeNodeRecord(record);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

void ReadHandbackSetting() {
  const std::optional<std::string> setting = platform::Setting(kSettingName);
  std::string error;
  const std::optional<HandbackForms> forms =
      ParseHandbackForms(setting ? std::optional<std::string_view>(*setting) : std::nullopt, error);
  if (!forms) HandbackFailure(error);
  Handback = *forms;
}

bool NodeTimeFileRequired() {
  return Handback.doorstmp && !Handback.moduser && !Handback.doorsys && !Handback.result && !Handback.wwiv;
}

void StartHandback(bool node_file_present) {
  node_file_active = Handback.doorstmp && node_file_present;
  net_minutes = 0;
  logoff_requested = false;
  // Temporary files of a rewrite that a killed door left go first.
  if (Handback.moduser) platform::dos::RemoveReplaceLeftovers(DropFile(kModUserName));
  if (Handback.doorsys) platform::dos::RemoveReplaceLeftovers(DropFile(kDoorSysName));
  if (Handback.result) platform::dos::RemoveReplaceLeftovers(DropFile(kResultName));
  if (Handback.wwiv) {
    const std::optional<std::string> door_sys = store::ReadBbsFile(DropFile(kDoorSysName));
    if (!door_sys) HandbackFailure("MINVAULT_HANDBACK=wwiv needs the DOOR.SYS that WWIV writes in " + Session.DropPath);
    if (const std::optional<std::string> problem = StartWwivHandback(*door_sys)) HandbackFailure(*problem);
  }
  if (!Handback.doorsys) return;
  const std::optional<std::string> image = store::ReadBbsFile(DropFile(kDoorSysName));
  const std::optional<int32_t> balance = image ? DoorSysBalance(*image) : std::nullopt;
  if (!balance) {
    HandbackFailure("MINVAULT_HANDBACK=doorsys needs a 52-line DOOR.SYS with the minute balance on line 42 in " +
                    Session.DropPath);
  }
  doorsys_image = *image;
  doorsys_balance = *balance;
}

bool HostTakesWithdrawals() { return !Handback.none; }

std::optional<int32_t> HostDepositLimit() {
  return HostDepositRoom(Handback, node_file_active, doorsys_balance, net_minutes);
}

std::optional<int32_t> HostWithdrawLimit() {
  if (!Handback.wwiv) return std::nullopt;
  return WwivWithdrawRoom(Session.TimeLimit);
}

std::vector<HostFileChange> PlanHostFiles(int16_t minutes, int16_t minutes_left, bool logoff) {
  const int32_t net = net_minutes + minutes;
  std::vector<HostFileChange> files;
  if (node_file_active) {
    NodeRecordData record = NodeRecord;
    record.NodeTime = static_cast<int16_t>(record.NodeTime + minutes);
    if (logoff) record.NodeFlags = static_cast<uint8_t>(record.NodeFlags | kNodeFlagLogoff);
    HostFileChange change;
    change.host_path = WrittenPath(platform::dos::HostPath(NodeTimeFileName()));
    change.before = NodeBytes(NodeRecord);
    change.after = NodeBytes(record);
    change.node_file = true;
    change.token = journal::NewStageToken();
    files.push_back(std::move(change));
  }
  if (Handback.moduser) files.push_back(Change(DropFile(kModUserName), ModUserText(net)));
  if (Handback.doorsys) {
    files.push_back(Change(DropFile(kDoorSysName), *DoorSysWithBalance(doorsys_image, doorsys_balance + net)));
  }
  if (Handback.result) files.push_back(Change(DropFile(kResultName), ResultText(net, minutes_left, logoff || logoff_requested)));
  if (Handback.wwiv) {
    WwivFieldChange field = WwivChange(net_minutes, net);
    HostFileChange change;
    change.host_path = std::move(field.user_lst);
    change.offset = field.offset;
    change.before = std::move(field.before);
    change.after = std::move(field.after);
    change.guard = std::move(field.guard);
    files.push_back(std::move(change));
  }
  return files;
}

std::optional<HostWriteFailure> WriteHostFiles(const std::vector<HostFileChange>& files) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    bool lock_timed_out = false;
    const NodeWriteResult result = WriteOne(files[i], files[i].after, &lock_timed_out);
    if (result == NodeWriteResult::kWritten) continue;
    for (std::size_t j = i; j-- > 0;) RestoreOne(files[j]);
    return HostWriteFailure{files[i].host_path, files[i].node_file, result, i, lock_timed_out};
  }
  return std::nullopt;
}

namespace {

HostWriteFailure FailureOf(const std::vector<HostFileChange>& files, std::size_t index,
                           platform::dos::ReplaceResult result) {
  return HostWriteFailure{files[index].host_path, files[index].node_file, NodeWriteResultOf(result), index};
}

}  // namespace

std::optional<HostWriteFailure> StageHostFiles(std::vector<HostFileChange>& files) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].offset >= 0) {
      files[i].in_place = true;  // a field in a record file: written in place, nothing staged
      continue;
    }
    const platform::dos::ReplaceResult result =
        platform::dos::StageReplacement(files[i].host_path, files[i].token, files[i].after, files[i].in_place);
    if (result == platform::dos::ReplaceResult::kWritten) continue;
    for (std::size_t j = i; j-- > 0;) {
      if (!files[j].in_place) platform::file::Remove(platform::dos::StagedPath(files[j].host_path, files[j].token));
    }
    return FailureOf(files, i, result);
  }
  return std::nullopt;
}

std::optional<HostWriteFailure> PutHostFilesInPlace(const std::vector<HostFileChange>& files) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].offset >= 0) {
      bool lock_timed_out = false;
      const NodeWriteResult result = WriteOne(files[i], files[i].after, &lock_timed_out);
      if (result != NodeWriteResult::kWritten) {
        return HostWriteFailure{files[i].host_path, files[i].node_file, result, i, lock_timed_out};
      }
      continue;
    }
    const platform::dos::ReplaceResult result =
        platform::dos::PutStagedInPlace(files[i].host_path, files[i].token, files[i].after, files[i].in_place);
    if (result != platform::dos::ReplaceResult::kWritten) return FailureOf(files, i, result);
  }
  return std::nullopt;
}

void PutBackHostFiles(const std::vector<HostFileChange>& files, std::size_t count) {
  for (std::size_t j = std::min(count, files.size()); j-- > 0;) RestoreOne(files[j]);
}

void CommitHostMove(int16_t minutes, bool logoff) {
  net_minutes += minutes;
  NodeRecord.NodeTime = static_cast<int16_t>(NodeRecord.NodeTime + minutes);
  if (logoff) {
    logoff_requested = true;
    MarkLogoff();
  }
}

int32_t HandbackNetMinutes() { return net_minutes; }

std::optional<std::string> HandbackLogText() {
  if (NodeTimeFileRequired() && node_file_active) return std::nullopt;
  std::string text;
  const auto add = [&text](const std::string& item) {
    if (!text.empty()) text += ',';
    text += item;
  };
  if (node_file_active) add("doorstmp:" + std::to_string(NodeRecord.NodeTime));
  if (Handback.moduser) add("moduser:" + std::to_string(net_minutes));
  if (Handback.doorsys) add("doorsys:" + std::to_string(std::max<int32_t>(doorsys_balance + net_minutes, 0)));
  if (Handback.result) add("result:" + std::to_string(net_minutes));
  if (Handback.wwiv) add(WwivLogText(net_minutes));
  return text.empty() ? "none" : text;
}
