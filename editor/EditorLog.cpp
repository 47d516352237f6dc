// The editor's side of the transaction log (see EditorLog.h).
#include "editor/EditorLog.h"

#include "editor/EditorScreen.h"
#include "formats/BankPlace.h"
#include "platform/dos/DosPath.h"

namespace editor {

formats::LogEntry EditLogEntry(const std::string& name, int16_t time_before, int16_t time_after) {
  formats::LogEntry entry;
  entry.node = "mvedit";
  entry.user = name;
  entry.event = "edit";
  entry.amount = int32_t{time_after} - int32_t{time_before};
  entry.bank = {time_before, time_after};
  entry.node_time = std::nullopt;
  return entry;
}

void LogEdit(const std::string& name, int16_t time_before, int16_t time_after) {
  const formats::LogWriteResult result =
      formats::AppendLogEntry(platform::dos::HostPath(formats::BankFileIn(formats::kLogFileName)), EditLogEntry(name, time_before, time_after));
  if (result != formats::LogWriteResult::kWritten) {
    ShowNotice("Log not written: " + std::string(formats::LogWriteResultText(result)));
  }
}

}  // namespace editor
