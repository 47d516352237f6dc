// Reads the configuration file by the door's text-file rules, as far as line 7.
#include "editor/ConfigCheck.h"

#include "platform/dos/TextFile.h"

namespace editor {

ConfigCheckResult CheckConfiguration(std::string_view dos_name) {
  platform::dos::TextFile file;
  if (!file.Open(dos_name)) return ConfigCheckResult::kCannotOpen;
  for (int line = 1; line <= 5; ++line) file.SkipLine();
  file.ReadText();    // line 6: the node work directory
  file.ReadNumber();  // line 7: the default maximum; a file ending earlier reads 0
  const bool failed = file.Failed();
  file.Close();  // read only; nothing was written that a failed close could lose
  return failed ? ConfigCheckResult::kBadForm : ConfigCheckResult::kOk;
}

}  // namespace editor
