// The hand-back of the caller's time to the host BBS: the node's forms (from
// MINVAULT_HANDBACK, door/handback/FormTable.h), the call's state they are asked about,
// and the files that tell the host the state of the whole call, planned and written
// after each transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "door/NodeTime.h"
#include "door/handback/FormTable.h"
#include "door/handback/BbsFileChange.h"

namespace door {

// Set by ReadHandbackSetting; doorstmp alone until then.
extern handback::FormSet Handback;

// Reads MINVAULT_HANDBACK; an unknown form ends the program with a clear message.
void ReadHandbackSetting();

// doors.tmp must exist at start-up when it is the only form named.
bool NodeTimeFileRequired();

// After the node time record is known: each form reads what it needs (whether the
// node keeps a doors.tmp, DOOR.SYS's minute balance, WWIV's user record), and the
// first that cannot ends the program with a clear message.
void StartHandback(bool node_file_present);

// The host adds minutes the bank gives (false for none).
bool BbsTakesWithdrawals();
// The most a deposit may take by what the host can take back (minutes nullopt: no
// limit).
handback::DepositRoom BbsDepositLimit();
// The most a withdrawal may add by what the host can give the call now; nullopt: no
// limit.
std::optional<int32_t> BbsWithdrawLimit();

// Every file of the node's forms as it becomes when `minutes` more move into the
// caller's time (negative for a deposit) and the caller then has minutes_left.
std::vector<BbsFileChange> PlanBbsFiles(int16_t minutes, int16_t minutes_left, bool logoff);

// The file a write of the planned files failed on.
struct BbsWriteFailure {
  std::string host_path;
  bool node_file = false;
  NodeWriteResult node_result = NodeWriteResult::kWritten;  // for doors.tmp
  std::size_t index = 0;  // of the file in the planned list
  bool lock_timed_out = false;  // the host held its record file for the whole wait
};

// Writes the planned files in order. When one fails, those already written get their
// old bytes back; nullopt when all are written. NodeRecord is left as it was. For a
// change no note covers (the log-off request).
std::optional<BbsWriteFailure> WriteBbsFiles(const std::vector<BbsFileChange>& files);

// A move's files in two steps, so a recovery can tell whether the host could have seen
// them: each file's new bytes staged beside it under its token (in_place set for one
// that is rewritten where it is), then each put in place. A failed staging removes
// what it staged: no file was put in place. nullopt when all went.
std::optional<BbsWriteFailure> StageBbsFiles(std::vector<BbsFileChange>& files);
std::optional<BbsWriteFailure> PutBbsFilesInPlace(const std::vector<BbsFileChange>& files);
// The first count files get their old bytes back (a door that keeps no note undoing
// its own move; the host has not read them while the door runs).
void PutBackBbsFiles(const std::vector<BbsFileChange>& files, std::size_t count);

// Takes a written move into the call's state: the net minutes, NodeTime, and the
// log-off request bit.
void CommitBbsMove(int16_t minutes, bool logoff);

// The call's minutes moved into the caller's time so far.
int32_t HandbackNetMinutes();

// What the call's files tell the host now, for the log: "doorstmp:45,moduser:15";
// nullopt for doors.tmp alone, whose node time the log line carries already.
std::optional<std::string> HandbackLogText();

}  // namespace door
