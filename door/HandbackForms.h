// The ways the caller's new time reaches the host BBS (the MINVAULT_HANDBACK forms)
// and the texts of the files they write: pure functions, so tests drive them alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The forms named for a node. doorstmp alone is the default.
struct HandbackForms {
  bool doorstmp = false;  // the node time file doors.tmp
  bool moduser = false;   // MODUSER.DAT: line 9 adds to the caller's minute balance
  bool doorsys = false;   // a 52-line DOOR.SYS: line 42 is the minute balance
  bool result = false;    // the result file that a host script applies
  bool wwiv = false;      // WWIV's user.lst: the caller's record's extratime
  bool none = false;      // the host honours nothing
};

// A comma-separated list of form names; blanks around names are ignored and an
// empty or missing setting means doorstmp. On a bad list, error names the fault.
std::optional<HandbackForms> ParseHandbackForms(std::optional<std::string_view> setting, std::string& error);

// The forms as a comma-separated list, in a fixed order (for the log).
std::string HandbackFormNames(const HandbackForms& forms);

// MODUSER.DAT: line 1 a credit change of 0, lines 2-8 empty (nothing else changed),
// line 9 the signed minutes added to the caller's minute balance.
std::string ModUserText(int32_t net_minutes);

// Line `number` (from 1) of a text file, without its end; nullopt past the last line.
std::optional<std::string_view> TextFileLine(std::string_view text, std::size_t number);

// DOOR.SYS's minute balance on line 42: digits only; nullopt for a file with fewer
// than 42 lines or a line 42 that is not a plain number.
std::optional<int32_t> DoorSysBalance(std::string_view door_sys);

// The file with line 42 replaced by the balance (digits only, never below 0), every
// other byte kept; nullopt when the file has fewer than 42 lines.
std::optional<std::string> DoorSysWithBalance(std::string_view door_sys, int32_t balance);

// The result file for host scripts, one "name=value" line each:
// net=<signed minutes moved into the caller's time this call>
// left=<minutes the caller has left>
// logoff=<1 when the caller is to be logged off, else 0>
std::string ResultText(int32_t net_minutes, int32_t minutes_left, bool logoff);

// The most a deposit may take now, by what the host can take back: nullopt for no
// limit (doors.tmp, the result file's script and WWIV's extratime take any amount back), the minute
// balance left for a DOOR.SYS host (its balance at start plus this call's net
// minutes), 0 when the host can take nothing back. doorstmp_active is false when the
// node keeps no doors.tmp.
std::optional<int32_t> HostDepositRoom(const HandbackForms& forms, bool doorstmp_active, int32_t doorsys_balance,
                                       int32_t net_minutes);
