// The door's note file written in place: each note over the last at the file's fixed
// size, read back alone (nothing of a longer note before it, none of its marks), and
// a power loss that keeps only some sectors of a write leaves the note before it, the
// new one or nothing, never a mixture and never the one before without its marks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "journal/Note.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSector = 512;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A withdrawal of 10 from 30 with one doors.tmp per entry of afters (its new bytes).
journal::Note NoteWith(const std::string& name, const std::vector<std::string>& afters, int64_t log_offset = 0) {
  journal::Note note;
  note.node = "3";
  note.bank_host_path = "/bbs/bank/minvault.dat";
  note.record_index = 1;
  note.name = name;
  note.balance_before = 30;
  note.balance_after = 20;
  note.event = "withdraw";
  note.node_time_before = 40;
  note.node_time_after = 50;
  note.log_offset = log_offset;
  for (std::size_t i = 0; i < afters.size(); ++i) {
    note.files.push_back({"/bbs/node" + std::to_string(i) + "/doors.tmp", std::string("40"), afters[i],
                          "0123456789a" + std::to_string(i % 10)});
  }
  return note;
}

class NoteInPlace : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/minvault-note-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    ASSERT_TRUE(own_.Create(dir_.string(), "3"));
  }
  void TearDown() override {
    own_.Remove();
    fs::remove_all(dir_);
  }
  std::string Bytes() const { return ReadAll(own_.path()); }
  int64_t Size() const {
    struct stat info {};
    EXPECT_EQ(::stat(own_.path().c_str(), &info), 0);
    return info.st_size;
  }

  fs::path dir_;
  journal::OwnNote own_;
};

// A note read back from the file holds exactly the note written, at the stage its own
// marks say, whatever longer note and marks the file held before.
void ExpectReadsAs(const std::string& bytes, const journal::Note& note, journal::NoteStage stage) {
  const std::optional<journal::Note> back = journal::ParseNote(bytes);
  ASSERT_TRUE(back.has_value());
  std::string problem;
  EXPECT_FALSE(journal::NoteIsMalformed(bytes, problem)) << problem;
  EXPECT_EQ(back->name, note.name);
  EXPECT_EQ(back->stage, stage);
  ASSERT_EQ(back->files.size(), note.files.size());
  for (std::size_t i = 0; i < note.files.size(); ++i) EXPECT_EQ(back->files[i].after, note.files[i].after);
}

TEST_F(NoteInPlace, EachNoteReadsBackAloneAndOnlyAnOutgrowingNoteChangesTheSize) {
  const int64_t made = Size();
  EXPECT_GT(made, 0) << "made at its size";
  EXPECT_FALSE(journal::ParseNote(Bytes())) << "a fresh note file holds nothing";
  struct Step {
    const char* name;
    journal::Note note;
    bool grows;  // the note outgrows the file
  };
  const Step steps[] = {
      {"two files", NoteWith("JANE CALLER", {std::string(300, 'a'), std::string(200, 'b')}), false},
      {"a shorter note over it", NoteWith("JO", {"5"}), false},
      {"no files at all", NoteWith("J", {}), false},
      {"a note larger than the file", NoteWith("LONG CALLER", {std::string(5000, 'c')}), true},
      {"a short one over the large one", NoteWith("AL", {"7", "8"}), false},
  };
  int64_t size = made;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_TRUE(own_.Write(step.note));
    ASSERT_TRUE(own_.Flush());
    EXPECT_TRUE(own_.IsPending());
    ExpectReadsAs(Bytes(), step.note, journal::NoteStage::kPrepared);
    if (step.grows) {
      EXPECT_GT(Size(), size);
      EXPECT_EQ(Size() % 4096, 0);
      size = Size();
    }
    EXPECT_EQ(Size(), size) << "written in place";
    std::vector<journal::NoteFile> staged = step.note.files;
    if (!staged.empty()) staged.back().in_place = true;
    ASSERT_TRUE(own_.Mark(journal::NoteStage::kStaged, staged));
    const std::optional<journal::Note> marked = journal::ParseNote(Bytes());
    ASSERT_TRUE(marked.has_value());
    EXPECT_EQ(marked->stage, journal::NoteStage::kStaged);
    if (!staged.empty()) {
      EXPECT_TRUE(marked->files.back().in_place);
    }
    ASSERT_TRUE(own_.Mark(journal::NoteStage::kCommitted));
    ExpectReadsAs(Bytes(), step.note, journal::NoteStage::kCommitted);
    ASSERT_TRUE(own_.Clear());
    EXPECT_FALSE(own_.IsPending());
    EXPECT_FALSE(journal::ParseNote(Bytes())) << "cleared";
    std::string problem;
    EXPECT_FALSE(journal::NoteIsMalformed(Bytes(), problem)) << problem;
    EXPECT_EQ(Size(), size) << "the clearing writes in place";
  }
}

// Every way a power loss can leave the file while the door writes a note over the last
// one: each sector as it was once the last note's staged mark was flushed, or as any
// later unflushed write made it (the committed mark, the clearing, the new note).
// Notes of every length the sectors could cut, so the last note's end and its staged
// mark fall at every place in a sector.
TEST_F(NoteInPlace, APowerLossInAnInPlaceWriteLeavesOneWholeNoteOrNothing) {
  int nothing = 0;
  int last = 0;
  int next = 0;
  for (const std::size_t newer_filler : {std::size_t{0}, std::size_t{400}}) {
  for (int digits : {1, 2}) {
    for (std::size_t filler = 0; filler < kSector / 2; ++filler) {
      const journal::Note older = NoteWith("OLDER CALLER", {std::string(filler, 'o'), "1"}, digits == 1 ? 5 : 55);
      // A note within the first sector, and one across sectors as long as the older.
      const journal::Note newer = NoteWith("NEW", {std::string(newer_filler, 'n')});
      std::vector<journal::NoteFile> staged = older.files;
      ASSERT_TRUE(own_.Write(older));
      ASSERT_TRUE(own_.Mark(journal::NoteStage::kStaged, staged));
      std::vector<std::string> versions{Bytes()};  // on disk: the staged mark was flushed
      ASSERT_TRUE(own_.Mark(journal::NoteStage::kCommitted));
      versions.push_back(Bytes());
      ASSERT_TRUE(own_.Clear());
      versions.push_back(Bytes());
      ASSERT_TRUE(own_.Write(newer));
      versions.push_back(Bytes());
      ASSERT_TRUE(own_.Clear());

      // The sectors the versions differ in, each taken from any version.
      std::vector<std::size_t> differing;
      for (std::size_t at = 0; at < versions[0].size(); at += kSector) {
        for (const std::string& version : versions) {
          if (version.compare(at, kSector, versions[0], at, kSector) != 0) {
            differing.push_back(at);
            break;
          }
        }
      }
      ASSERT_LE(differing.size(), 5u);
      std::size_t mixtures = 1;
      for (std::size_t i = 0; i < differing.size(); ++i) mixtures *= versions.size();
      for (std::size_t mixture = 0; mixture < mixtures; ++mixture) {
        std::string disk = versions[0];
        std::size_t pick = mixture;
        for (const std::size_t at : differing) {
          disk.replace(at, kSector, versions[pick % versions.size()], at, kSector);
          pick /= versions.size();
        }
        SCOPED_TRACE("filler " + std::to_string(filler) + ", mixture " + std::to_string(mixture));
        std::string problem;
        ASSERT_FALSE(journal::NoteIsMalformed(disk, problem)) << problem;
        const std::optional<journal::Note> read = journal::ParseNote(disk);
        if (!read) {
          ++nothing;
        } else if (read->name == older.name) {
          ++last;
          ASSERT_GE(read->stage, journal::NoteStage::kStaged) << "the last note never loses its flushed mark";
          ASSERT_EQ(read->files.size(), 2u);
          ASSERT_EQ(read->files[0].after, older.files[0].after);
        } else {
          ++next;
          ASSERT_EQ(read->name, newer.name);
          ASSERT_EQ(read->stage, journal::NoteStage::kPrepared) << "no mark of the last note is taken as the new one's";
          ASSERT_EQ(read->files.size(), 1u);
          ASSERT_EQ(read->files[0].after, newer.files[0].after);
        }
      }
    }
  }
  }
  EXPECT_GT(nothing, 0) << "torn mixtures were tried";
  EXPECT_GT(last, 0);
  EXPECT_GT(next, 0);
}

}  // namespace
