// Configuration lines 1-5 (ReadConfig; the sample drop files lie in the current
// directory, so a drop path of "." reaches their readers): the program ends with a
// message, or the session's texts fit 255 characters and the drop path ends in a
// backslash (when it has room for one); the file with LF line ends reads the same.
#include <vector>

#include "doorkit/DoorInit.h"
#include "fuzz/DropFuzz.h"

namespace {

fuzz::DropRun ReadConfigFile(std::string_view bytes) {
  fuzz::EnterScratchDir();
  fuzz::CopyDropFixtures();
  fuzz::WriteScratchFile("minvault.cfg", bytes);
  // DoorInit keeps the command line; ReadConfig alone is run here, so it is set directly.
  auto& params = const_cast<std::vector<std::string>&>(doorkit::DoorParams());
  params = {"minvault", fuzz::ScratchDir() + "/minvault.cfg"};
  doorkit::Session = doorkit::SessionRecord{};
  fuzz::DropRun run;
  run.ended = fuzz::EndsProgram(doorkit::ReadConfig);
  // A drop path of 255 characters has no room left for the backslash.
  FUZZ_CHECK(run.ended ||
             (fuzz::SessionTextsFit(doorkit::Session) &&
              (doorkit::Session.DropPath.back() == '\\' || doorkit::Session.DropPath.size() == 255)));
  run.session = fuzz::SessionImage(doorkit::Session);
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const fuzz::DropRun lf = ReadConfigFile(fuzz::LfLineEnds(fuzz::AsText(data, size)));
  const fuzz::DropRun as_given = ReadConfigFile(fuzz::AsText(data, size));
  FUZZ_CHECK(as_given.ended == lf.ended && as_given.session == lf.session);
  return 0;
}
