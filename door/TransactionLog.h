// The door's lines in minvault.log (in the door's directory, beside minvault.dat):
// each transaction, each refusal, each forced end and each fatal error, with the
// node, the caller's account name and the bank balance and node time before and
// after. A line that cannot be written is reported on the local screen only and the
// door goes on; the bank and node time are always written before their line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "doorkit/DoorInit.h"
#include "doorkit/SessionEvents.h"

namespace door {

// The door program turns its log on at start-up; until then (in tools and harnesses
// that only link the door's modules) nothing is written.
void EnableTransactionLog(bool enabled);

// Events of the door.
inline constexpr std::string_view kLogWithdraw = "withdraw";
inline constexpr std::string_view kLogDeposit = "deposit";
inline constexpr std::string_view kLogRefuseEmpty = "refuse-empty";
inline constexpr std::string_view kLogRefuseEvent = "refuse-event";
inline constexpr std::string_view kLogRefuseFull = "refuse-full";
// The host BBS cannot honour the move (MINVAULT_HANDBACK none, or no way to take
// time back).
inline constexpr std::string_view kLogRefuseBbs = "refuse-host";
inline constexpr std::string_view kLogFatalBank = "fatal-bank";
// Another door holds this door's node (door/NodeHold.h); the door ends at start.
inline constexpr std::string_view kLogRefuseNode = "refuse-node";
// This door made the bank file: nobody had used a bank in that directory before.
inline constexpr std::string_view kLogNewBank = "new-bank";

// A move of minutes (a positive count; the event names the direction) that left the
// bank and the node time as BankRecord and NodeRecord now hold them, with what the
// hand-back files now tell the host (HandbackLogText, door/Handback.h).
void LogTransaction(std::string_view event, int16_t minutes, int16_t bank_before, int16_t node_time_before,
                    std::optional<std::string> handback);

// An event that moved nothing: amount 0, the balance and node time as they stand.
void LogUnchanged(std::string_view event);

// The door made a new, empty bank file in directory (an absolute path); the line's
// message says where.
void LogNewBank(const std::string& directory);

// A fatal error of the door's own, logged as fatal-<code> with the message shown
// (none when empty).
void LogFatalCode(int16_t code, std::string_view message = {});
// A failure of the bank file that ends the door, logged as fatal-bank with its message.
void LogBankFailure(std::string_view message);

// The hook the door gives the kit at start-up: logs an error that ended the start-up
// (start-config, ...) with its message; node and user are "-" and empty while the drop
// file has not told them, the bank and node time 0 and "-".
void LogStartupError(const doorkit::StartupError& error);

// The node held by another door, logged as refuse-node with its message and
// holder=<its pid> when known.
void LogNodeRefused(std::optional<int32_t> holder_pid, std::string_view message);

// The log's event name of a forced end of the kit ("end-carrier", ...).
std::string_view SessionEventName(doorkit::SessionEvent event);

// The hook the door gives the kit at start-up: logs the forced end.
void LogSessionEvent(doorkit::SessionEvent event);

// An exit procedure: when the caller hung up (SIGHUP, which the lines also raise when
// a connection drops) and the program ends without a forced end or fatal error logged
// (the kit's wait loops halt on the signal itself), logs the lost carrier.
void LogHangupAtExit();

}  // namespace door
