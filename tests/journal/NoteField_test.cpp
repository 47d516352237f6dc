// A host file's field written in place keeps its offset on the note, read back whole.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "journal/Note.h"

namespace {

// Formats a note with two files as text, parses it back and checks that the offset, the bytes and
// the in-place flag of the first survive, and that the second still has neither offset nor earlier
// bytes.
TEST(NoteField, AFieldInPlaceKeepsItsOffsetOnTheNote) {
  journal::Note note;
  note.node = "1";
  note.bank_host_path = "/b/minvault.dat";
  note.name = "JANE";
  note.event = "withdraw";
  note.balance_before = 30;
  note.balance_after = 20;
  note.node_time_before = 60;
  note.node_time_after = 70;
  // Leading NULs test that the text form keeps arbitrary bytes.
  note.files.push_back({"/w/data/user.lst", std::string("\0\0\xb4\x42", 4), std::string("\0\0\x70\xc1", 4), "", true,
                        2920});
  // Here -1 stands for no offset, and nullopt must not come back as an empty string.
  note.files.push_back({"/n/DOOR.SYS", std::nullopt, "x", "0123456789ab", false, -1});
  const std::optional<journal::Note> back = journal::ParseNote(journal::FormatNote(note));
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->files.size(), 2u);
  EXPECT_EQ(back->files[0].host_path, "/w/data/user.lst");
  EXPECT_EQ(back->files[0].offset, 2920);
  EXPECT_EQ(back->files[0].before, note.files[0].before);
  EXPECT_EQ(back->files[0].after, note.files[0].after);
  EXPECT_TRUE(back->files[0].in_place) << "a field is always written in place";
  EXPECT_EQ(back->files[1].offset, -1);
  EXPECT_FALSE(back->files[1].before.has_value());
}

}  // namespace
