// The session record: what the kit knows about the caller, the connection and its own
// start-up settings. One instance for the whole program; after DoorInit only
// TimeLimit and DoorName change.
#pragma once

#include <cstdint>
#include <string>

namespace doorkit {

// What MINVAULT_RIP tells the kit of the caller's terminal: ask it (the default),
// never RIPscrip, or RIPscrip only where the drop file says so (no query either way).
enum class RipSetting { Query, Never, DropFile };

struct StartTimeOfDay {
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
};

struct SessionRecord {
  std::string UserName;
  std::string FirstName;
  std::string DoorName;
  std::string UserCity;
  std::string UserPhone;
  bool AnsiOn = true;
  bool DropFileRip = false;  // the drop file says the caller's terminal takes RIPscrip
  RipSetting Rip = RipSetting::Query;
  int16_t SecurityLevel = 0;
  int32_t BaudRate = 0;  // 0: local use, nothing goes to or comes from a modem
  int16_t TimeLimit = 60;
  std::string BbsName;
  std::string SysopName;
  int32_t LockedBaud = 0;
  std::string DropPath;
  std::string UserAlias;
  bool ErrorCorrecting = false;
  int16_t NodeNumber = 1;
  int16_t IrqOverride = 0;
  int16_t ComPort = 0;  // 1-4; 0: local
  StartTimeOfDay StartTime;
  int16_t Multitasker = 0;
  uint16_t VideoSegment = 0xB800;
};

extern SessionRecord Session;

// Strings of the session and of the door hold at most 255 characters.
inline std::string Cut255(std::string text) {
  if (text.size() > 255) text.resize(255);
  return text;
}

}  // namespace doorkit
