// Program-wide state of the door: its version, the caller's account name, the terminal
// and event switches, the settings of configuration lines 6 onward, the node time
// record and the caller's bank record. All of it lives for the whole run; the modules that fill it are named below.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "formats/BankRecord.h"
#include "platform/Version.h"

namespace door {

// The door's version (10.0), the one version of every program. Also the text of the
// "@VER@" macro.
inline const std::string VersionText{platform::kMinvaultVersion};

extern std::string AccountName;  // the account name (alias or real) with a-z turned into A-Z; the bank key
extern bool RipOn;               // the caller's terminal answered the RIPscrip query
extern bool EventPending;        // the host cut the caller's time for a system event
extern bool QuitRequested;       // the caller chose Q

// Set by ReadSettings (door/Settings.h).
extern int16_t MaxStore;     // the most minutes this caller may keep in the bank
extern std::string NodePath;  // the node work directory, ending in a backslash

// doors.tmp holds one 42-byte record; the door uses three fields of it and carries
// every other byte through exactly as the host wrote it.
constexpr int kNodeRecordSize = 42;
constexpr int kNodeTimeOffset = 0;
constexpr int kNodeHostWordOffset = 16;
constexpr int kNodeFlagsOffset = 32;

constexpr uint8_t kNodeFlagEventCut = 0x20;  // set by the host: time cut for an event
constexpr uint8_t kNodeFlagLogoff = 0x40;    // set by the door: log the caller off

struct NodeRecordData {
  int16_t NodeTime = 0;   // the caller's minutes as the host keeps them
  int16_t HostWord = 0;   // copied into every bank record the door creates
  uint8_t NodeFlags = 0;  // event cut, log-off request and the host's own bits
  // The record as read; the bytes of the fields above are laid over it on writing.
  std::array<uint8_t, kNodeRecordSize> Image{};
};

// Filled by ReadNodeTime (door/NodeTime.h).
extern NodeRecordData NodeRecord;

constexpr int kBankRecordSize = formats::kBankRecordSize;

// One record of minvault.dat as it stands in the file (the shared record layout).
using BankRecordData = formats::BankRecord;

// Filled by FindOrCreateAccount, ReadAccount and WriteAccount (door/Bank.h).
extern BankRecordData BankRecord;  // the caller's record in memory
extern int32_t RecordIndex;        // its record number in the file

}  // namespace door
