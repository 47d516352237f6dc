// The door's settings, configuration lines 6 onward, the "security,time" pair rule, and
// the NAME=value setting lines: a file whose settings load holds no setting line of an
// unknown name, and one that does not is refused with its line number.
// The first two input bytes are the caller's security level, the rest the file. The
// program ends with the usage text or the node path fits 255 characters; a number's
// value ignores blanks before it, and a pair's security is the number before its comma.
#include <algorithm>
#include <string>

#include "door/DoorState.h"
#include "door/Settings.h"
#include "formats/ConfigLines.h"
#include "fuzz/FuzzSupport.h"
#include "platform/dos/Setting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096) return 0;
  const std::string_view text = fuzz::AsText(data + 2, size - 2);
  fuzz::WriteScratchFile("minvault.cfg", text);
  doorkit::Session = doorkit::SessionRecord{};
  doorkit::Session.SecurityLevel = static_cast<int16_t>(data[0] | (data[1] << 8));
  door::NodePath.clear();
  door::MaxStore = -1;
  if (!fuzz::EndsProgram([] { door::ReadSettingsFrom(fuzz::ScratchDir() + "/minvault.cfg"); })) {
    FUZZ_CHECK(door::NodePath.size() <= 255);
  }
  std::string error;
  if (platform::dos::LoadConfigSettings(fuzz::ScratchDir() + "/minvault.cfg", error)) {
    // The file's lines by the text-file rules: CR LF, CR or LF; Ctrl-Z ends the data.
    const std::string_view lines = text.substr(0, text.find('\x1a'));
    std::size_t at = 0;
    for (int number = 1; at < lines.size(); ++number) {
      const std::size_t end = std::min(lines.find_first_of("\r\n", at), lines.size());
      const std::string_view line = lines.substr(at, std::min<std::size_t>(end - at, 255));
      if (const auto setting = platform::dos::ParseSettingLine(line); setting && number >= 8) {
        FUZZ_CHECK(platform::dos::IsKnownSetting(setting->name));
      }
      at = end + (lines.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
  } else {
    FUZZ_CHECK(error.rfind("line ", 0) == 0 || error.rfind("cannot read", 0) == 0);
  }
  platform::dos::ClearConfigSettings();
  const std::string_view first_line = text.substr(0, text.find_first_of("\r\n"));
  FUZZ_CHECK(formats::TextToInt16(first_line) == formats::TextToInt16("   " + std::string(first_line)));
  if (const std::optional<formats::SecurityPair> pair = formats::ParseSecurityPair(first_line)) {
    FUZZ_CHECK(pair->security == formats::TextToInt16(first_line.substr(0, first_line.find(','))));
  }
  return 0;
}
