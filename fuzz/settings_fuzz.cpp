// The door's settings, configuration lines 6 onward, and the "security,time" pair rule.
// The first two input bytes are the caller's security level, the rest the file. The
// program ends with the usage text or the node path fits 255 characters; a number's
// value ignores blanks before it, and a pair's security is the number before its comma.
#include <string>

#include "door/DoorState.h"
#include "door/Settings.h"
#include "formats/ConfigLines.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096) return 0;
  const std::string_view text = fuzz::AsText(data + 2, size - 2);
  fuzz::WriteScratchFile("minvault.cfg", text);
  Session = SessionRecord{};
  Session.SecurityLevel = static_cast<int16_t>(data[0] | (data[1] << 8));
  NodePath.clear();
  MaxStore = -1;
  if (!fuzz::EndsProgram([] { ReadSettingsFrom(fuzz::ScratchDir() + "/minvault.cfg"); })) {
    FUZZ_CHECK(NodePath.size() <= 255);
  }
  const std::string_view first_line = text.substr(0, text.find_first_of("\r\n"));
  FUZZ_CHECK(formats::TextToInt16(first_line) == formats::TextToInt16("   " + std::string(first_line)));
  if (const std::optional<formats::SecurityPair> pair = formats::ParseSecurityPair(first_line)) {
    FUZZ_CHECK(pair->security == formats::TextToInt16(first_line.substr(0, first_line.find(','))));
  }
  return 0;
}
