// The wwiv hand-back form. WWIV 5 reads back nothing after a door but the caller's
// record in <data directory>/user.lst, and its extratime field (IEEE float32,
// little-endian, seconds, at byte 872 of the record) moves the caller's time left
// exactly, both ways, for the rest of the day. The door finds the record from
// DOOR.SYS as WWIV writes it, checks the record's name against the caller's before any
// write, and sets the field to its value at start plus the call's net minutes times
// 60 (set, not added, so writing it again is harmless). WWIV holds flock(2) LOCK_EX on
// the whole file for each of its reads and writes; the door does the same.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "door/handback/HandbackForm.h"

namespace door::handback {

// What DOOR.SYS tells of the caller's record: line 26 the user number, line 33 the
// data directory, line 36 the caller's name as the record holds it (upper case).
struct WwivCaller {
  int32_t user_number = 0;
  std::string data_dir;
  std::string name;
};
std::optional<WwivCaller> WwivCallerFromDoorSys(std::string_view door_sys, std::string& error);

// The record length: userreclen in WWIV's config.json (nullopt: no such file), 1024
// where the file or the key is missing; nullopt with error for a value that is no
// record length a user record with extratime fits in.
std::optional<int64_t> WwivRecordLength(const std::optional<std::string>& config_json, std::string& error);

inline constexpr int64_t kWwivExtraTimeOffset = 872;
inline constexpr std::size_t kWwivNameBytes = 31;  // bytes 0-30, NUL-ended

// extratime as the 4 bytes of the record, and back.
float DecodeWwivExtraTime(std::string_view bytes);
std::string EncodeWwivExtraTime(float seconds);
// The field after the call's net minutes moved into the caller's time.
float WwivExtraTimeAfter(float at_start, int32_t net_minutes);

// WWIV caps the time left at 32767 seconds, so a withdrawal past it would be lost:
// the most minutes a withdrawal may add for a caller with `minutes_left` by the
// drop file. WWIV's own count is up to two minutes above DOOR.SYS line 19.
int32_t WwivWithdrawRoom(int32_t minutes_left);

// What the caller's record holds at start-up, from its first bytes (the name, then
// extratime at kWwivExtraTimeOffset): the name with its NUL and the field.
struct WwivRecordHead {
  std::string name_bytes;
  float extratime = 0;
};
// nullopt with the problem ("is ..., not the caller ...", "holds no extratime ...") when
// the record is not the caller's (caller_name as WwivCallerFromDoorSys gives it) or its
// field is no number of seconds.
std::optional<WwivRecordHead> WwivRecordHeadOf(std::string_view bytes, const std::string& caller_name,
                                               std::string& problem);

std::unique_ptr<Form> MakeWwivForm();

}  // namespace door::handback
