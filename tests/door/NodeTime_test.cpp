// The node time file: the record carried byte for byte, the event and log-off bits,
// the atomic rewrite, and the fatal errors of a missing, short or unwritable file.
#include "door/NodeTime.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "door/DoorState.h"
#include "support/door/DoorTestBed.h"

namespace {

using door_test::FindOnScreen;
using door_test::ReadBytes;
using door_test::RunToHalt;
using door_test::WordAt;
using door_test::WriteBytes;

// A record whose every byte differs, so a moved or lost byte shows.
std::vector<uint8_t> PatternRecord(std::size_t size) {
  // The step of 3 shares no factor with 256, so values repeat only after 256 bytes, far beyond the
  // sizes used here. The cast wraps the sum: byte 32 is 0xA0 + 96 = 256, stored as 0x00.
  std::vector<uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(0xA0 + i * 3);
  return bytes;
}

// Gives each test its own node directory, empty until the test writes a doors.tmp, so the door
// reaches the file through NodePath while the test reaches it through File().
class NodeTimeTest : public door_test::DoorTestBed {
 protected:
  void SetUp() override {
    DoorTestBed::SetUp();
    std::filesystem::create_directory("node1");
    // The closing backslash is needed because the file name is appended to NodePath as it stands.
    door::NodePath = "node1\\";
  }
  // Built without NodePath, so a test can point the door elsewhere and still inspect the file in
  // node1.
  std::filesystem::path File() const { return scratch_ / "node1" / "doors.tmp"; }
};

TEST_F(NodeTimeTest, FileNameIsNodePathFollowedByDoorsTmp) {
  door::NodePath = "C:\\BBS\\NODE1\\";
  EXPECT_EQ(door::NodeTimeFileName(), "C:\\BBS\\NODE1\\doors.tmp");
}

TEST_F(NodeTimeTest, RecordRoundTripsByteForByte) {
  std::vector<uint8_t> original = PatternRecord(42);
  original[0] = 30;  // NodeTime 30
  original[1] = 0;
  original[32] = 0x9F;  // every flag but event cut and log-off request
  WriteBytes(File(), original);

  door::ReadNodeTime();
  EXPECT_EQ(door::NodeRecord.NodeTime, 30);
  // Bytes 16 and 17 of the pattern are 0xD0 and 0xD3; reading the word from any other offset would
  // give a different value.
  EXPECT_EQ(door::NodeRecord.HostWord, WordAt(original, 16));
  EXPECT_EQ(door::NodeRecord.NodeFlags, 0x9F);

  // As a 16-bit word with the low byte first, -2 is 0xFFFE and is stored as FE FF. All other bytes
  // must come back unchanged, including those the door has no use for.
  door::NodeRecord.NodeTime = -2;
  door::WriteNodeTime();
  std::vector<uint8_t> expected = original;
  expected[0] = 0xFE;
  expected[1] = 0xFF;
  EXPECT_EQ(ReadBytes(File()), expected);
}

TEST_F(NodeTimeTest, LongerFileIsReadAsItsFirstRecordAndWrittenBackAsOne) {
  const std::vector<uint8_t> original = PatternRecord(100);
  WriteBytes(File(), original);
  door::ReadNodeTime();
  door::WriteNodeTime();
  // Only the first 42 of the 100 bytes survive, so a rewrite shortens a longer file to one record.
  EXPECT_EQ(ReadBytes(File()), std::vector<uint8_t>(original.begin(), original.begin() + 42));
}

TEST_F(NodeTimeTest, FlagBitsAreTakenAndSetAlone) {
  std::vector<uint8_t> record(42, 0);
  record[32] = 0x20;
  WriteBytes(File(), record);
  door::ReadNodeTime();
  EXPECT_EQ(door::NodeRecord.NodeFlags & door::kNodeFlagEventCut, door::kNodeFlagEventCut);

  record[32] = 0x40;
  WriteBytes(File(), record);
  door::ReadNodeTime();
  EXPECT_EQ(door::NodeRecord.NodeFlags & door::kNodeFlagEventCut, 0);

  // Bit 0x01 stands in for a flag the door must leave alone. Setting the log-off bit 0x40 gives
  // 0x21 + 0x40 = 0x61, but only in memory until WriteNodeTime carries it to the file.
  record[32] = 0x21;
  WriteBytes(File(), record);
  door::ReadNodeTime();
  door::MarkLogoff();
  EXPECT_EQ(ReadBytes(File())[32], 0x21) << "MarkLogoff writes nothing";
  door::WriteNodeTime();
  EXPECT_EQ(ReadBytes(File())[32], 0x61);
}

TEST_F(NodeTimeTest, RewriteReplacesTheFileWholeAndKeepsItsMode) {
  WriteBytes(File(), PatternRecord(42));
  // The rewrite makes a new file, which does not inherit the old one's permissions by itself; 0640
  // must be carried over.
  ASSERT_EQ(::chmod(File().c_str(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(::stat(File().c_str(), &before), 0);

  door::ReadNodeTime();
  door::NodeRecord.NodeTime = 99;
  ASSERT_EQ(door::TryWriteNodeTime(), door::NodeWriteResult::kWritten);

  struct stat after {};
  ASSERT_EQ(::stat(File().c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "a new file is renamed over the old one";
  // The mask drops the file type bits, leaving permissions and the set-id and sticky bits.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_size, 42);
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(scratch_ / "node1")) {
    ++entries;
    EXPECT_EQ(entry.path().filename(), "doors.tmp");
  }
  EXPECT_EQ(entries, 1) << "no temporary file is left behind";
}

// The host may link its own node time file into the node directory; the change
// must reach that file, or the caller keeps minutes the bank also holds.
TEST_F(NodeTimeTest, RewriteReachesTheHostsOwnFileThroughItsLink) {
  const std::filesystem::path host_file = scratch_ / "host.tmp";
  for (const bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
    // Removes only the link of the previous round, not the host's file. Without this the second
    // link could not be created, as its name would be taken.
    std::filesystem::remove(File());
    WriteBytes(host_file, PatternRecord(42));
    if (symbolic) {
      std::filesystem::create_symlink(host_file, File());
    } else {
      std::filesystem::create_hard_link(host_file, File());
    }
    door::ReadNodeTime();
    door::NodeRecord.NodeTime = 50;
    ASSERT_EQ(door::TryWriteNodeTime(), door::NodeWriteResult::kWritten) << symbolic;
    // Renaming a new file over the link's own name would leave the host's file with its old time,
    // the bytes A0 A3, so 50 here shows the change arrived. The check below adds that a symbolic
    // link is still a link.
    EXPECT_EQ(WordAt(ReadBytes(host_file), 0), 50) << symbolic;
    EXPECT_EQ(std::filesystem::is_symlink(File()), symbolic);
  }
}

TEST_F(NodeTimeTest, TemporaryFileOfAKilledRewriteIsRemovedAtTheNextStart) {
  WriteBytes(File(), PatternRecord(42));
  // The name ends in six characters after the last dot, while "keep" has four, so ReadNodeTime
  // must remove the first file and spare the second.
  WriteBytes(scratch_ / "node1" / ".doors.tmp.a1B2c3", PatternRecord(10));
  WriteBytes(scratch_ / "node1" / ".doors.tmp.keep", PatternRecord(10));  // not of our pattern
  door::ReadNodeTime();
  EXPECT_FALSE(std::filesystem::exists(scratch_ / "node1" / ".doors.tmp.a1B2c3"));
  EXPECT_TRUE(std::filesystem::exists(scratch_ / "node1" / ".doors.tmp.keep"));
  EXPECT_EQ(ReadBytes(File()), PatternRecord(42));
}

TEST_F(NodeTimeTest, FailedRewriteLeavesTheOldFileAndIsFatalErrorFive) {
  const std::vector<uint8_t> original = PatternRecord(42);
  WriteBytes(File(), original);
  door::ReadNodeTime();
  door::NodeRecord.NodeTime = 1;
  // The path changes only after the read has succeeded, so the failure can come from the write
  // alone.
  door::NodePath = "gone\\";  // no such directory: no new file can be made there
  EXPECT_EQ(door::TryWriteNodeTime(), door::NodeWriteResult::kCreateFailed);
  // TryWriteNodeTime reports the failure to its caller, whereas WriteNodeTime turns the same
  // failure into a halt, which only RunToHalt lets the test survive.
  EXPECT_EQ(RunToHalt([] { door::WriteNodeTime(); }), 0);
  EXPECT_TRUE(FindOnScreen("Error writing to file: DOORS.TMP").has_value());
  EXPECT_EQ(ReadBytes(File()), original);
}

TEST_F(NodeTimeTest, MissingOrShortFileIsFatalErrorTwo) {
  // A size of 41 is one byte short of a record, so even the smallest shortfall must be refused
  // instead of leaving a partly filled NodeRecord in use.
  for (const std::size_t size : {std::size_t{0}, std::size_t{41}}) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    platform::screen::Crt().ClrScr();
    WriteBytes(File(), PatternRecord(size));
    EXPECT_EQ(RunToHalt([] { door::ReadNodeTime(); }), 0) << size;
    EXPECT_TRUE(FindOnScreen("Error reading file: DOORS.TMP").has_value()) << size;
  }
  // Clears the message of the loop's last case; otherwise the search below would find the old text
  // even if the missing file produced none.
  platform::screen::Crt().ClrScr();
  std::filesystem::remove(File());
  EXPECT_EQ(RunToHalt([] { door::ReadNodeTime(); }), 0);
  EXPECT_TRUE(FindOnScreen("Error reading file: DOORS.TMP").has_value());
  EXPECT_TRUE(FindOnScreen("Please inform the sysop!").has_value());
}

}  // namespace
