// The door's side of the transaction log (see TransactionLog.h): it fills a line from
// the door's state and shows a failure to write it on the local screen.
#include "door/TransactionLog.h"

#include <optional>
#include <string>
#include <utility>

#include "door/DoorState.h"
#include "doorkit/AccountName.h"
#include "doorkit/DoorInit.h"
#include "doorkit/Output.h"
#include "doorkit/Session.h"
#include "platform/Halt.h"
#include "platform/dos/DosPath.h"
#include "formats/BankPlace.h"
#include "formats/LogFile.h"

namespace door {

namespace {

// Off until EnableTransactionLog. WriteLine and LogStartupError each test it, so with the log off
// no entry is built and no failure is reported.
bool log_enabled = false;
// Set once a line tells why the program ends.
bool end_logged = false;

// The account name; before start-up has set it, the upper-cased user name it will be.
std::string LoggedName() {
  return AccountName.empty() ? platform::text::UpperStr(doorkit::AccountUserName()) : AccountName;
}

// The sysop sees the failure on the local screen; the caller is never told.
void ReportLogFailure(formats::LogWriteResult result) {
  // Taken before LocalColor, so the local screen goes back to the door's current colours after the
  // message.
  const int16_t foreground = doorkit::DoorFg();
  const int16_t background = doorkit::DoorBg();
  doorkit::LocalColor(12, 0);
  doorkit::LocalWrite("\r\nTransaction log not written (" + std::string(formats::LogWriteResultText(result)) +
                      ")\r\n");
  doorkit::LocalColor(foreground, background);
}

// The result ends here: callers get nothing back, so a line that fails to be written cannot stop a
// transaction or an exit.
void Append(const formats::LogEntry& entry) {
  const formats::LogWriteResult result = formats::AppendLogEntry(platform::dos::HostPath(formats::BankFileIn(formats::kLogFileName)), entry);
  if (result != formats::LogWriteResult::kWritten) ReportLogFailure(result);
}

// Callers pass only the values from before. The values after are read from BankRecord and
// NodeRecord during the call, so both must already hold the outcome. A withdrawal of 30 from a
// balance of 100 passes 30 and 100, finds 70 in BankRecord and logs the pair 100, 70.
void WriteLine(std::string_view event, int16_t minutes, int16_t bank_before, int16_t node_time_before,
               std::optional<std::string> handback = std::nullopt, std::string_view message = {},
               std::optional<int32_t> holder = std::nullopt) {
  if (!log_enabled) return;
  formats::LogEntry entry;
  entry.node = std::to_string(doorkit::Session.NodeNumber);
  entry.user = LoggedName();
  entry.event = std::string(event);
  entry.amount = minutes;
  entry.bank = {bank_before, BankRecord.TimeStored};
  entry.node_time = formats::BeforeAfter{node_time_before, NodeRecord.NodeTime};
  entry.handback = std::move(handback);
  // An empty message leaves the entry's field as it was built, so callers with nothing to say can
  // omit it.
  if (!message.empty()) entry.message = std::string(message);
  entry.holder = holder;
  Append(entry);
}

}  // namespace

void EnableTransactionLog(bool enabled) { log_enabled = enabled; }

void LogTransaction(std::string_view event, int16_t minutes, int16_t bank_before, int16_t node_time_before,
                    std::optional<std::string> handback) {
  WriteLine(event, minutes, bank_before, node_time_before, std::move(handback));
}

// The current values are passed as the earlier ones, so before and after come out equal.
void LogUnchanged(std::string_view event) { WriteLine(event, 0, BankRecord.TimeStored, NodeRecord.NodeTime); }

void LogNewBank(const std::string& directory) {
  WriteLine(kLogNewBank, 0, 0, NodeRecord.NodeTime, std::nullopt, "New, empty bank file made in " + directory);
}

void LogFatalCode(int16_t code, std::string_view message) {
  // Set even while the log is off, and before the write, so LogHangupAtExit adds no second reason
  // for the same end.
  end_logged = true;
  WriteLine("fatal-" + std::to_string(code), 0, BankRecord.TimeStored, NodeRecord.NodeTime, std::nullopt, message);
}

void LogNodeRefused(std::optional<int32_t> holder_pid, std::string_view message) {
  end_logged = true;
  WriteLine(kLogRefuseNode, 0, BankRecord.TimeStored, NodeRecord.NodeTime, std::nullopt, message, holder_pid);
}

void LogBankFailure(std::string_view message) {
  end_logged = true;
  WriteLine(kLogFatalBank, 0, BankRecord.TimeStored, NodeRecord.NodeTime, std::nullopt, message);
}

// Builds its entry without WriteLine, because the bank and node records may not be loaded this
// early: amount, balance and node time keep the entry's defaults. With the log off it returns
// before end_logged is set.
void LogStartupError(const doorkit::StartupError& error) {
  if (!log_enabled) return;
  end_logged = true;
  formats::LogEntry entry;
  entry.node = error.caller_known ? std::to_string(doorkit::Session.NodeNumber) : "-";
  entry.user = error.caller_known ? LoggedName() : "";
  entry.event = std::string(error.event);
  entry.message = std::string(error.text);
  Append(entry);
}

std::string_view SessionEventName(doorkit::SessionEvent event) {
  switch (event) {
    case doorkit::SessionEvent::kCarrierLost:
      return "end-carrier";
    case doorkit::SessionEvent::kInactivity:
      return "end-inactivity";
    case doorkit::SessionEvent::kTimeExpired:
      return "end-time";
    case doorkit::SessionEvent::kSysopQuit:
      return "end-sysop";
  }
  // Reached only by a value outside the four cases above.
  return "end";
}

void LogSessionEvent(doorkit::SessionEvent event) {
  end_logged = true;
  LogUnchanged(SessionEventName(event));
}

// The first reason logged wins: after a fatal-bank line, a hangup adds nothing. LogSessionEvent
// sets end_logged itself, so a repeated call writes no second line.
void LogHangupAtExit() {
  if (end_logged || !platform::HangupReceived()) return;
  LogSessionEvent(doorkit::SessionEvent::kCarrierLost);
}

}  // namespace door
