// Reads the configuration file by the door's text-file rules: line 7, then the settings.
#include "editor/ConfigCheck.h"

#include "platform/dos/Setting.h"
#include "platform/dos/TextFile.h"

namespace editor {

ConfigCheckResult CheckConfiguration(std::string_view dos_name, std::string& setting_error) {
  platform::dos::TextFile file;
  if (!file.Open(dos_name)) return ConfigCheckResult::kCannotOpen;
  for (int line = 1; line <= 5; ++line) file.SkipLine();
  file.ReadText();    // line 6: the node work directory
  file.ReadNumber();  // line 7: the default maximum; a file ending earlier reads 0
  const bool failed = file.Failed();
  file.Close();  // read only; nothing was written that a failed close could lose
  if (failed) return ConfigCheckResult::kBadForm;
  return platform::dos::LoadConfigSettings(dos_name, setting_error) ? ConfigCheckResult::kOk
                                                                    : ConfigCheckResult::kBadSetting;
}

}  // namespace editor
