// A journal note as any process may have left it beside the bank: the reader takes
// only a whole note, and a note it takes is written back to text that reads the same.
#include "fuzz/FuzzSupport.h"
#include "journal/Note.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  const std::string text(fuzz::AsText(data, size));
  const std::optional<journal::Note> note = journal::ParseNote(text);
  if (!note) return 0;
  FUZZ_CHECK(text.find("\nend\n") != std::string::npos);
  // The stage's mark: a staged mark names each file's way into place.
  const std::string mark = note->stage == journal::NoteStage::kStaged ? journal::StagedMarkText(note->files)
                                                                      : std::string(journal::MarkText(note->stage));
  const std::optional<journal::Note> again = journal::ParseNote(journal::FormatNote(*note) + mark);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->stage == note->stage);
  FUZZ_CHECK(again->bank_host_path == note->bank_host_path && again->name == note->name);
  FUZZ_CHECK(again->record_index == note->record_index && again->balance_after == note->balance_after);
  FUZZ_CHECK(again->files.size() == note->files.size());
  for (std::size_t i = 0; i < note->files.size(); ++i) {
    FUZZ_CHECK(again->files[i].before == note->files[i].before && again->files[i].after == note->files[i].after);
    FUZZ_CHECK(again->files[i].offset == note->files[i].offset);
  }
  return 0;
}
