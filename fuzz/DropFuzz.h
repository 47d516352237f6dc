// One run of a line-oriented drop-file reader on fuzz input. Its invariants: the reader
// either ends the program or fills the session with texts of at most 255 characters,
// and the same file with LF line ends gives exactly the same outcome.
#pragma once

#include <string>
#include <string_view>

#include "doorkit/Session.h"
#include "fuzz/FuzzSupport.h"

namespace fuzz {

constexpr size_t kMaxDropFileBytes = 8192;  // a few times the largest real drop file

struct DropRun {
  bool ended = false;
  std::string session;
};

inline DropRun RunDropReader(void (*reader)(), const std::string& file_name, std::string_view bytes) {
  WriteScratchFile(file_name, bytes);
  doorkit::Session = doorkit::SessionRecord{};
  doorkit::Session.DropPath = ScratchDosDir();
  DropRun run;
  run.ended = EndsProgram(reader);
  FUZZ_CHECK(run.ended || SessionTextsFit(doorkit::Session));
  run.session = SessionImage(doorkit::Session);
  return run;
}

// Both runs; the session is left as the run on the bytes as given left it.
inline DropRun FuzzLineDropFile(void (*reader)(), const std::string& file_name, std::string_view bytes) {
  const DropRun lf = RunDropReader(reader, file_name, LfLineEnds(bytes));
  const DropRun as_given = RunDropReader(reader, file_name, bytes);
  FUZZ_CHECK(as_given.ended == lf.ended);
  FUZZ_CHECK(as_given.session == lf.session);
  return as_given;
}

}  // namespace fuzz
