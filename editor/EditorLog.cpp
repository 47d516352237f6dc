// The editor's side of the transaction log (see EditorLog.h).
#include "editor/EditorLog.h"

#include "editor/EditorScreen.h"
#include "formats/BankPlace.h"
#include "platform/dos/DosPath.h"

namespace editor {

namespace tlog = platform::log;

tlog::LogEntry EditLogEntry(const std::string& name, int16_t time_before, int16_t time_after) {
  tlog::LogEntry entry;
  entry.node = "mvedit";
  entry.user = name;
  entry.event = "edit";
  entry.amount = int32_t{time_after} - int32_t{time_before};
  entry.bank = {time_before, time_after};
  entry.node_time = std::nullopt;
  return entry;
}

void LogEdit(const std::string& name, int16_t time_before, int16_t time_after) {
  const tlog::LogWriteResult result =
      tlog::AppendLogEntry(platform::dos::HostPath(formats::BankFileIn(tlog::kLogFileName)), EditLogEntry(name, time_before, time_after));
  if (result != tlog::LogWriteResult::kWritten) {
    ShowNotice("Log not written: " + std::string(tlog::LogWriteResultText(result)));
  }
}

}  // namespace editor
