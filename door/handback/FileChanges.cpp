// The forms' shared planning pieces (see FileChanges.h).
#include "door/handback/FileChanges.h"

#include "store/BbsFile.h"
#include "journal/Note.h"
#include "platform/dos/DosPath.h"
#include "platform/dos/FileReplace.h"

namespace door::handback {

std::string DropFile(const std::string& drop_path, std::string_view name) {
  // The two parts are joined with nothing between them, so drop_path must already end in its
  // separator.
  return platform::dos::HostPath(drop_path + std::string(name));
}

std::string WrittenPath(const std::string& host_path) {
  std::string target;
  return platform::dos::ReplaceTarget(host_path, target) == platform::dos::ReplaceResult::kWritten ? target : host_path;
}

BbsFileChange WholeFileChange(const std::string& host_path, std::string after) {
  BbsFileChange change;
  change.host_path = WrittenPath(host_path);
  // Read through the resolved path, so the old bytes belong to the same file that will be
  // replaced.
  change.before = store::ReadBbsFile(change.host_path);
  change.after = std::move(after);
  change.token = journal::NewStageToken();
  return change;
}

std::optional<std::string> DropFileForm::Start(const StartInput& input) {
  // Path() and ChangeTo() depend on this, so a derived form must run this Start before it reads or
  // plans its file, as the doorsys form does.
  path_ = DropFile(input.drop_path, file_name_);
  platform::dos::RemoveReplaceLeftovers(path_);
  return std::nullopt;
}

}  // namespace door::handback
