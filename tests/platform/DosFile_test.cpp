// DOS file calls on the host: sharing modes between opens, region locks that refuse
// other handles and other processes, DOS error codes, and locks that hold when other
// descriptors of the file close, with both kinds of kernel locks.
#include "platform/dos/DosFile.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos/TextFile.h"
#include "support/FilesScratch.h"

namespace {

namespace dos = platform::dos;
using testing_support::ChildChannel;
using testing_support::ChildProcess;
using testing_support::FilesScratch;

constexpr uint8_t kReadWriteDenyNone = dos::kAccessReadWrite | dos::kShareDenyNone;

uint16_t Open(const std::string& path, uint8_t mode, uint16_t& handle) { return dos::DosOpen(path, mode, handle); }

uint16_t ReadAt(uint16_t handle, uint32_t offset, uint16_t count, std::string& out) {
  uint32_t position = 0;
  if (const uint16_t error = dos::DosSeek(handle, static_cast<int32_t>(offset), dos::SeekOrigin::kBegin, position)) {
    return error;
  }
  out.assign(count, '\0');
  uint16_t got = 0;
  const uint16_t error = dos::DosRead(handle, out.data(), count, got);
  out.resize(got);
  return error;
}

uint16_t WriteAt(uint16_t handle, uint32_t offset, const std::string& bytes) {
  uint32_t position = 0;
  if (const uint16_t error = dos::DosSeek(handle, static_cast<int32_t>(offset), dos::SeekOrigin::kBegin, position)) {
    return error;
  }
  uint16_t put = 0;
  return dos::DosWrite(handle, bytes.data(), static_cast<uint16_t>(bytes.size()), put);
}

class DosFileTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    dos::ForceClassicRecordLocks(GetParam());
    path_ = scratch_.Path("data.bin");
    FilesScratch::Write(path_, std::string(1040, 'a'));
  }
  void TearDown() override { dos::ForceClassicRecordLocks(false); }

  FilesScratch scratch_;
  std::string path_;
};

// A child that opens the file deny-none, locks [offset, offset+length), answers 'L',
// then on 'c' opens and closes other descriptors of the same file (a DOS handle and
// a plain text read) and answers 'C', and on 'u' unlocks and answers 'U'.
int HoldLock(ChildChannel& channel, const std::string& path, uint32_t offset, uint32_t length) {
  uint16_t handle = 0;
  if (dos::DosOpen(path, kReadWriteDenyNone, handle) != dos::kErrNone) return 1;
  if (dos::DosLockRegion(handle, offset, length) != dos::kErrNone) return 2;
  channel.Send('L');
  while (true) {
    const char command = channel.Receive();
    if (command == 'c') {
      uint16_t other = 0;
      if (dos::DosOpen(path, dos::kAccessRead | dos::kShareDenyNone, other) != dos::kErrNone) return 3;
      if (dos::DosClose(other) != dos::kErrNone) return 4;
      dos::TextFile text;
      if (!text.Open(path)) return 5;
      text.ReadText();
      text.Close();
      channel.Send('C');
    } else if (command == 'u') {
      if (dos::DosUnlockRegion(handle, offset, length) != dos::kErrNone) return 6;
      channel.Send('U');
    } else {
      return dos::DosClose(handle) == dos::kErrNone ? 0 : 7;
    }
  }
}

TEST_P(DosFileTest, ALockedRangeRefusesOtherProcessesUntilUnlocked) {
  const std::string path = path_;
  ChildProcess child([&](ChildChannel& channel) { return HoldLock(channel, path, 260, 260); });
  ASSERT_EQ(child.Receive(), 'L');

  uint16_t handle = 0;
  ASSERT_EQ(Open(path_, kReadWriteDenyNone, handle), dos::kErrNone);
  std::string bytes;
  EXPECT_EQ(dos::DosLockRegion(handle, 300, 10), dos::kErrLockViolation);
  EXPECT_EQ(ReadAt(handle, 260, 260, bytes), dos::kErrLockViolation);
  EXPECT_EQ(ReadAt(handle, 200, 61, bytes), dos::kErrLockViolation) << "a read that overlaps one byte";
  EXPECT_EQ(WriteAt(handle, 519, "b"), dos::kErrLockViolation);
  EXPECT_EQ(ReadAt(handle, 0, 260, bytes), dos::kErrNone) << "the record before is free";
  EXPECT_EQ(WriteAt(handle, 520, "b"), dos::kErrNone) << "the record after is free";

  ASSERT_EQ(child.Ask('c'), 'C');
  EXPECT_EQ(dos::DosLockRegion(handle, 260, 260), dos::kErrLockViolation)
      << "closing other descriptors of the file kept the lock";
  EXPECT_EQ(ReadAt(handle, 260, 1, bytes), dos::kErrLockViolation);

  ASSERT_EQ(child.Ask('u'), 'U');
  EXPECT_EQ(dos::DosLockRegion(handle, 260, 260), dos::kErrNone);
  EXPECT_EQ(WriteAt(handle, 260, "z"), dos::kErrNone);
  EXPECT_EQ(dos::DosUnlockRegion(handle, 260, 260), dos::kErrNone);
  child.Send('q');
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(dos::DosClose(handle), dos::kErrNone);
}

TEST_P(DosFileTest, ClosingAHandleReleasesItsLocks) {
  uint16_t first = 0;
  ASSERT_EQ(Open(path_, kReadWriteDenyNone, first), dos::kErrNone);
  ASSERT_EQ(dos::DosLockRegion(first, 0, 260), dos::kErrNone);
  ASSERT_EQ(dos::DosClose(first), dos::kErrNone);
  const std::string path = path_;
  ChildProcess child([&](ChildChannel& channel) { return HoldLock(channel, path, 0, 260); });
  EXPECT_EQ(child.Receive(), 'L');
  child.Send('q');
  EXPECT_EQ(child.Wait(), 0);
}

TEST_P(DosFileTest, LockRulesOfOneHandle) {
  uint16_t handle = 0;
  ASSERT_EQ(Open(path_, kReadWriteDenyNone, handle), dos::kErrNone);
  ASSERT_EQ(dos::DosLockRegion(handle, 0, 260), dos::kErrNone);
  std::string bytes;
  EXPECT_EQ(ReadAt(handle, 0, 260, bytes), dos::kErrNone) << "the owner reads its own range";
  EXPECT_EQ(WriteAt(handle, 10, "own"), dos::kErrNone) << "the owner writes its own range";
  EXPECT_EQ(dos::DosLockRegion(handle, 100, 260), dos::kErrLockViolation) << "overlapping its own lock";
  EXPECT_EQ(dos::DosUnlockRegion(handle, 0, 100), dos::kErrLockViolation) << "an unlock names a locked range exactly";
  EXPECT_EQ(dos::DosUnlockRegion(handle, 0, 260), dos::kErrNone);
  EXPECT_EQ(dos::DosUnlockRegion(handle, 0, 260), dos::kErrLockViolation) << "nothing left to unlock";

  // Another handle of the same process is another owner.
  uint16_t other = 0;
  ASSERT_EQ(Open(path_, kReadWriteDenyNone, other), dos::kErrNone);
  ASSERT_EQ(dos::DosLockRegion(other, 520, 260), dos::kErrNone);
  EXPECT_EQ(dos::DosLockRegion(handle, 600, 1), dos::kErrLockViolation);
  EXPECT_EQ(ReadAt(handle, 700, 10, bytes), dos::kErrLockViolation);
  EXPECT_EQ(dos::DosClose(other), dos::kErrNone);
  EXPECT_EQ(dos::DosLockRegion(handle, 600, 1), dos::kErrNone) << "closing the other handle released its lock";
  EXPECT_EQ(dos::DosClose(handle), dos::kErrNone);
}

TEST_P(DosFileTest, SharingModesConflictAsUnderShare) {
  using dos::kAccessRead;
  using dos::kAccessReadWrite;
  using dos::kAccessWrite;
  struct Case {
    const char* label;
    uint8_t first;
    uint8_t second;
    uint16_t expected;
  };
  const Case cases[] = {
      {"deny-none opens coexist", kReadWriteDenyNone, kReadWriteDenyNone, dos::kErrNone},
      {"read-only deny-none with read/write deny-none", kAccessRead | dos::kShareDenyNone, kReadWriteDenyNone,
       dos::kErrNone},
      {"compatibility keeps deny-none out", kAccessReadWrite | dos::kShareCompatibility, kReadWriteDenyNone,
       dos::kErrAccessDenied},
      {"deny-none keeps compatibility out", kReadWriteDenyNone, kAccessReadWrite | dos::kShareCompatibility,
       dos::kErrAccessDenied},
      {"compatibility opens coexist", kAccessReadWrite, kAccessRead, dos::kErrNone},
      {"deny-all keeps readers out", kAccessRead | dos::kShareDenyAll, kAccessRead | dos::kShareDenyNone,
       dos::kErrAccessDenied},
      {"deny-write lets readers in", kAccessRead | dos::kShareDenyWrite, kAccessRead | dos::kShareDenyNone,
       dos::kErrNone},
      {"deny-write keeps writers out", kAccessRead | dos::kShareDenyWrite, kReadWriteDenyNone,
       dos::kErrAccessDenied},
      {"a writer keeps deny-write out", kReadWriteDenyNone, kAccessRead | dos::kShareDenyWrite,
       dos::kErrAccessDenied},
      {"deny-read keeps readers out", kAccessWrite | dos::kShareDenyRead, kAccessRead | dos::kShareDenyNone,
       dos::kErrAccessDenied},
      {"deny-read lets writers in", kAccessWrite | dos::kShareDenyRead, kAccessWrite | dos::kShareDenyNone,
       dos::kErrNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = path_;
    const uint8_t first = c.first;
    ChildProcess child([&](ChildChannel& channel) {
      uint16_t held = 0;
      if (dos::DosOpen(path, first, held) != dos::kErrNone) return 1;
      channel.Send('O');
      channel.Receive();
      return dos::DosClose(held) == dos::kErrNone ? 0 : 2;
    });
    ASSERT_EQ(child.Receive(), 'O');
    uint16_t handle = 0;
    EXPECT_EQ(Open(path_, c.second, handle), c.expected);
    if (handle != 0) {
      EXPECT_EQ(dos::DosClose(handle), dos::kErrNone);
    }
    child.Send('q');
    EXPECT_EQ(child.Wait(), 0);
    // Once the first open is gone, the second mode opens.
    ASSERT_EQ(Open(path_, c.second, handle), dos::kErrNone);
    EXPECT_EQ(dos::DosClose(handle), dos::kErrNone);
  }
}

TEST_P(DosFileTest, CreateLeavesAFileHeldInASharingModeAlone) {
  uint16_t held = 0;
  ASSERT_EQ(Open(path_, kReadWriteDenyNone, held), dos::kErrNone);
  uint16_t handle = 0;
  EXPECT_EQ(dos::DosCreate(path_, handle), dos::kErrAccessDenied);
  EXPECT_EQ(FilesScratch::Read(path_).size(), 1040u);
  EXPECT_EQ(dos::DosClose(held), dos::kErrNone);
}

INSTANTIATE_TEST_SUITE_P(KernelLocks, DosFileTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param_info) {
                           return param_info.param ? "ClassicRecordLocks" : "OpenFileDescriptionLocks";
                         });

TEST(DosFileCallsTest, ResultsAsDosGivesThem) {
  FilesScratch scratch;
  const std::string path = scratch.Path("f.dat");
  uint16_t handle = 0;
  EXPECT_EQ(dos::DosOpen(path, kReadWriteDenyNone, handle), dos::kErrFileNotFound);
  EXPECT_EQ(dos::DosOpen(scratch.Path("nodir/f.dat"), kReadWriteDenyNone, handle), dos::kErrPathNotFound);
  EXPECT_EQ(dos::DosOpen(scratch.Dir().string(), dos::kAccessRead, handle), dos::kErrAccessDenied);
  EXPECT_EQ(dos::DosOpen(path, 0x07, handle), dos::kErrInvalidAccess);
  std::string bytes;
  EXPECT_EQ(ReadAt(4711, 0, 1, bytes), dos::kErrInvalidHandle);
  EXPECT_EQ(dos::DosClose(4711), dos::kErrInvalidHandle);

  FilesScratch::Write(path, "old content");
  ASSERT_EQ(dos::DosCreateNew(path, handle), dos::kErrFileExists);
  EXPECT_EQ(FilesScratch::Read(path), "old content");

  ASSERT_EQ(dos::DosCreate(path, handle), dos::kErrNone);
  EXPECT_EQ(FilesScratch::Read(path), "") << "create empties an existing file";
  EXPECT_EQ(WriteAt(handle, 0, "0123456789"), dos::kErrNone);
  EXPECT_EQ(dos::DosCommit(handle), dos::kErrNone);
  uint32_t size = 0;
  EXPECT_EQ(dos::DosFileSize(handle, size), dos::kErrNone);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(WriteAt(handle, 4, ""), dos::kErrNone);
  EXPECT_EQ(FilesScratch::Read(path), "0123") << "a write of no bytes sets the length";
  EXPECT_EQ(ReadAt(handle, 2, 10, bytes), dos::kErrNone);
  EXPECT_EQ(bytes, "23") << "a read past the end is short, not an error";
  uint32_t position = 0;
  EXPECT_EQ(dos::DosSeek(handle, -1, dos::SeekOrigin::kBegin, position), dos::kErrInvalidFunction);
  EXPECT_EQ(dos::DosSeek(handle, -1, dos::SeekOrigin::kEnd, position), dos::kErrNone);
  EXPECT_EQ(position, 3u);
  EXPECT_EQ(dos::DosClose(handle), dos::kErrNone);

  ASSERT_EQ(dos::DosOpen(path, dos::kAccessRead | dos::kShareDenyNone, handle), dos::kErrNone);
  EXPECT_EQ(WriteAt(handle, 0, "x"), dos::kErrAccessDenied) << "a read-only handle does not write";
  EXPECT_EQ(dos::DosClose(handle), dos::kErrNone);
  ASSERT_EQ(dos::DosOpen(path, dos::kAccessWrite | dos::kShareDenyNone, handle), dos::kErrNone);
  EXPECT_EQ(ReadAt(handle, 0, 1, bytes), dos::kErrAccessDenied) << "a write-only handle does not read";
  EXPECT_EQ(dos::DosClose(handle), dos::kErrNone);

  ASSERT_EQ(dos::DosCreateNew(scratch.Path("new.dat"), handle), dos::kErrNone);
  EXPECT_EQ(dos::DosClose(handle), dos::kErrNone);
}

TEST(DosFileCallsTest, ShareIsLoadedOnThisFileSystem) {
  FilesScratch scratch(true);
  EXPECT_TRUE(dos::ShareLoaded());
}

}  // namespace
