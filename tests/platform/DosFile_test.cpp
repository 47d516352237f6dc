// DOS file calls on the host: sharing modes between opens, region locks that refuse
// other handles and other processes, DOS error codes, and locks that hold when other
// descriptors of the file close, with both kinds of kernel locks.
#include "platform/dos/DosFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Halt.h"
#include "platform/dos/TextFile.h"
#include "support/platform/FakeClock.h"
#include "support/platform/ChildProcess.h"
#include "support/platform/DosHandleIo.h"
#include "support/platform/ScratchDir.h"
#include "support/platform/RunToHalt.h"

namespace {

namespace dos = platform::dos;
using testing_support::ChildChannel;
using testing_support::ChildProcess;
using testing_support::ReadAt;
using testing_support::ScratchDir;
using testing_support::WriteAt;
using testing_support::kOtherGid;
using testing_support::kOtherUid;
namespace fs = std::filesystem;

// Asks for both kinds of access and denies neither to others, so what refuses a call on such a
// handle is a region lock or the other side's sharing mode.
constexpr uint8_t kReadWriteDenyNone = dos::kAccessReadWrite | dos::kShareDenyNone;

uint16_t Open(const std::string& path, uint8_t mode, uint16_t& handle) { return dos::DosOpen(path, mode, handle); }

// Each test runs twice. With true, DosFile is made to use classic record locks, which belong to
// the process and which the kernel drops when any descriptor of the file in that process closes.
// With false it may use locks that belong to the open file description. The expected results are
// the same for both.
class DosFileTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    dos::ForceClassicRecordLocks(GetParam());
    path_ = scratch_.Path("data.bin");
    // 1040 bytes are four records of 260, so the tests can lock one record and probe the bytes on
    // either side of it.
    ScratchDir::Write(path_, std::string(1040, 'a'));
  }
  // The setting outlives the fixture object, so it is put back for the tests that take no
  // parameter.
  void TearDown() override { dos::ForceClassicRecordLocks(false); }

  ScratchDir scratch_;
  std::string path_;
};

// A child that opens the file deny-none, locks [offset, offset+length), answers 'L',
// then on 'c' opens and closes other descriptors of the same file (a DOS handle and
// a plain text read) and answers 'C', and on 'u' unlocks and answers 'U'.
int HoldLock(ChildChannel& channel, const std::string& path, uint32_t offset, uint32_t length) {
  // The numbers 1 to 7 become the child's exit code, so a failed Wait tells which step went wrong.
  // A failure before 'L' also means that the parent's first Receive does not get its letter.
  uint16_t handle = 0;
  if (dos::DosOpen(path, kReadWriteDenyNone, handle) != dos::kErrNone) return 1;
  if (dos::DosLockRegion(handle, offset, length) != dos::kErrNone) return 2;
  channel.Send('L');
  // Each command is answered after its work is done, so the parent can test the new state as soon
  // as the answer arrives.
  while (true) {
    const char command = channel.Receive();
    if (command == 'c') {
      // With classic locks, closing this second descriptor would by itself drop the child's lock
      // in the kernel. The parent then checks that the lock still holds.
      uint16_t other = 0;
      if (dos::DosOpen(path, dos::kAccessRead | dos::kShareDenyNone, other) != dos::kErrNone) return 3;
      if (dos::DosClose(other) != dos::kErrNone) return 4;
      // Goes through TextFile as well, since a file read that way is also opened and closed behind
      // the back of the locked handle.
      dos::TextFile text;
      if (!text.Open(path)) return 5;
      text.ReadText();
      text.Close();
      channel.Send('C');
    } else if (command == 'u') {
      if (dos::DosUnlockRegion(handle, offset, length) != dos::kErrNone) return 6;
      channel.Send('U');
    } else {
      // Any other letter ends the child; the tests send 'q'. The handle closes here even if its
      // region is still locked.
      return dos::DosClose(handle) == dos::kErrNone ? 0 : 7;
    }
  }
}

// The child holds bytes 260 to 519, the second record. The probes fall on both edges: a read of 61
// bytes from 200 ends on byte 260 and is refused, a write at 519 hits the last locked byte, and
// byte 520 is free again.
TEST_P(DosFileTest, ALockedRangeRefusesOtherProcessesUntilUnlocked) {
  const std::string path = path_;
  ChildProcess child([&](ChildChannel& channel) { return HoldLock(channel, path, 260, 260); });
  // Waiting for 'L' makes sure that the lock is in place before the first probe.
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

  // Has the child open and close other descriptors of the file; its lock must outlast that with
  // both kinds of kernel locks.
  ASSERT_EQ(child.Ask('c'), 'C');
  EXPECT_EQ(dos::DosLockRegion(handle, 260, 260), dos::kErrLockViolation)
      << "closing other descriptors of the file kept the lock";
  EXPECT_EQ(ReadAt(handle, 260, 1, bytes), dos::kErrLockViolation);

  ASSERT_EQ(child.Ask('u'), 'U');
  // The same range that was refused before now locks, which shows that the child's unlock reached
  // the other process.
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
  // The probe comes from another process, so a lock left behind in the kernel would show. HoldLock
  // would then return 2 without sending 'L'.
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
  // Bytes 100 to 359 overlap the held 0 to 259. A handle's own lock does not stop its reads and
  // writes, but it does stop a second lock.
  EXPECT_EQ(dos::DosLockRegion(handle, 100, 260), dos::kErrLockViolation) << "overlapping its own lock";
  // The range lies inside the lock but has another length, so nothing is unlocked and the whole
  // lock stays for the next call to release.
  EXPECT_EQ(dos::DosUnlockRegion(handle, 0, 100), dos::kErrLockViolation) << "an unlock names a locked range exactly";
  EXPECT_EQ(dos::DosUnlockRegion(handle, 0, 260), dos::kErrNone);
  EXPECT_EQ(dos::DosUnlockRegion(handle, 0, 260), dos::kErrLockViolation) << "nothing left to unlock";

  // Another handle of the same process is another owner.
  uint16_t other = 0;
  // Classic record locks do not conflict within one process, so the kernel alone would not refuse
  // these calls in that mode. The other handle holds bytes 520 to 779, which cover both 600 and
  // 700 to 709.
  ASSERT_EQ(Open(path_, kReadWriteDenyNone, other), dos::kErrNone);
  ASSERT_EQ(dos::DosLockRegion(other, 520, 260), dos::kErrNone);
  EXPECT_EQ(dos::DosLockRegion(handle, 600, 1), dos::kErrLockViolation);
  EXPECT_EQ(ReadAt(handle, 700, 10, bytes), dos::kErrLockViolation);
  EXPECT_EQ(dos::DosClose(other), dos::kErrNone);
  EXPECT_EQ(dos::DosLockRegion(handle, 600, 1), dos::kErrNone) << "closing the other handle released its lock";
  EXPECT_EQ(dos::DosClose(handle), dos::kErrNone);
}

// Another process holds the file open in each of the held modes, in order, while this
// one opens it in the incoming mode and gets expected (and closes what it got).
void ExpectOpenBesideHeld(const std::string& path, const std::vector<uint8_t>& held, uint8_t incoming,
                          uint16_t expected) {
  // The opens are made in another process, so the conflict has to be seen through the file itself
  // and not through this process's own handles.
  ChildProcess child([&](ChildChannel& channel) {
    std::vector<uint16_t> handles;
    for (const uint8_t mode : held) {
      uint16_t handle = 0;
      if (dos::DosOpen(path, mode, handle) != dos::kErrNone) return 1;
      handles.push_back(handle);
    }
    // Sent once all the modes are held; the Receive that follows keeps them held until the parent
    // has tried its own open.
    channel.Send('O');
    channel.Receive();
    for (const uint16_t handle : handles) {
      if (dos::DosClose(handle) != dos::kErrNone) return 2;
    }
    return 0;
  });
  ASSERT_EQ(child.Receive(), 'O');
  // Starts at 0, which stands for no handle below: a refused open leaves it so, and a granted one
  // is closed whether or not it was expected.
  uint16_t handle = 0;
  EXPECT_EQ(Open(path, incoming, handle), expected);
  if (handle != 0) {
    EXPECT_EQ(dos::DosClose(handle), dos::kErrNone);
  }
  child.Send('q');
  EXPECT_EQ(child.Wait(), 0);
}

// Two opens conflict when either one denies an access that the other has, so the pairs are tried
// in both directions: a deny-write open keeps a writer out, and a writer keeps a deny-write open
// out. A mode without a share flag is a compatibility open, which goes together with its own kind
// but not with deny-none.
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
    ExpectOpenBesideHeld(path_, {c.first}, c.second, c.expected);
    // Once the first open is gone, the second mode opens.
    uint16_t handle = 0;
    // The same mode must succeed once the child is gone. This shows that the refusal came from the
    // held open and not from the mode, and that no sharing marker was left behind for the next
    // row.
    ASSERT_EQ(Open(path_, c.second, handle), dos::kErrNone);
    EXPECT_EQ(dos::DosClose(handle), dos::kErrNone);
  }
}

// Opens held together by another program: a mode that does not conflict, held beside
// one that does, neither lets the conflict pass nor makes one of its own.
TEST_P(DosFileTest, SharingConflictsHoldBesideOpensThatDoNotConflict) {
  using dos::kAccessRead;
  using dos::kAccessWrite;
  struct Case {
    const char* label;
    // Opened in this order by one process; the order is part of what the rows test.
    std::vector<uint8_t> held;
    uint8_t incoming;
    uint16_t expected;
  };
  const uint8_t kWriterDenyNone = kAccessWrite | dos::kShareDenyNone;
  const uint8_t kReaderDenyNone = kAccessRead | dos::kShareDenyNone;
  const uint8_t kReaderDenyRead = kAccessRead | dos::kShareDenyRead;
  const uint8_t kReaderDenyWrite = kAccessRead | dos::kShareDenyWrite;
  // The incoming reader denies reading. A held writer does not read, so it alone is no conflict,
  // but a held reader is. The two mixed rows swap the order, so a check that saw just the first or
  // the last held open would fail one of them.
  const Case cases[] = {
      {"a writer lets a reader that denies reading in", {kWriterDenyNone}, kReaderDenyRead, dos::kErrNone},
      {"a reader held after a writer keeps it out", {kWriterDenyNone, kReaderDenyNone}, kReaderDenyRead,
       dos::kErrAccessDenied},
      {"a reader held before a writer keeps it out", {kReaderDenyNone, kWriterDenyNone}, kReaderDenyRead,
       dos::kErrAccessDenied},
      {"readers that deny writing share", {kReaderDenyWrite, kReaderDenyWrite}, kReaderDenyWrite, dos::kErrNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ExpectOpenBesideHeld(path_, c.held, c.incoming, c.expected);
  }
}

// Create would empty the file, so the sharing check has to come before the truncation: the 1040
// bytes are still there after the refusal. The holder is a handle of this same process, which
// counts like any other.
TEST_P(DosFileTest, CreateLeavesAFileHeldInASharingModeAlone) {
  uint16_t held = 0;
  ASSERT_EQ(Open(path_, kReadWriteDenyNone, held), dos::kErrNone);
  uint16_t handle = 0;
  EXPECT_EQ(dos::DosCreate(path_, handle), dos::kErrAccessDenied);
  EXPECT_EQ(ScratchDir::Read(path_).size(), 1040u);
  EXPECT_EQ(dos::DosClose(held), dos::kErrNone);
}

// The byte of a file that every writable open holds for a moment while it tests and
// places its sharing markers; a peer stopped in that moment keeps it.
constexpr off_t kSharingGuardByte = 0x7FFFFFFFFFFFFF07LL;

// Holds the file's sharing guard on a descriptor of its own, as a stopped peer would.
class GuardHolder {
 public:
  // Opens the file directly, so that no sharing mode is registered and the guard byte is the one
  // thing in the way. A write lock needs a descriptor open for writing.
  explicit GuardHolder(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    Set(F_WRLCK);
  }
  ~GuardHolder() {
    // Closing the descriptor also gives up the lock if Release was not called, since no other
    // descriptor here shares its open file description.
    if (fd_ >= 0) ::close(fd_);
  }
  void Release() { Set(F_UNLCK); }

 private:
  // Uses a lock of the open file description, which conflicts with other descriptors even in the
  // same process, and with classic locks too. A classic lock here would not stop this process's
  // own classic locks. The call does not wait, so a guard that is already taken fails the test at
  // once.
  void Set(short type) {
    // Zeroing matters beyond the fields set below: this kind of lock requires l_pid to be 0.
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = kSharingGuardByte;
    lock.l_len = 1;
    EXPECT_EQ(::fcntl(fd_, F_OFD_SETLK, &lock), 0);
  }
  int fd_;
};

TEST_P(DosFileTest, AStuckHolderOfTheSharingGuardMakesTheOpenAConflictAfterAboutASecond) {
  // The waiting runs on the fake clock, so the second passes without real delay and the elapsed
  // time can be checked closely.
  testing_support::FakeClock clock;
  testing_support::ScopedFakeClock installed(clock);
  GuardHolder holder(path_);
  uint16_t handle = 0;
  EXPECT_EQ(Open(path_, kReadWriteDenyNone, handle), dos::kErrAccessDenied);
  EXPECT_GE(clock.ElapsedMs(), 900);
  EXPECT_LE(clock.ElapsedMs(), 1100);

  // Freed during the wait, the guard is taken at the next look, not a second later.
  int64_t freed_at_ms = -1;
  // The first open used up about 1000 ms, so a release at 1200 falls inside the wait of the second
  // open. The -1 marks a guard not yet freed and makes the release happen once.
  clock.on_wait = [&] {
    if (freed_at_ms < 0 && clock.ElapsedMs() >= 1200) {
      holder.Release();
      freed_at_ms = clock.ElapsedMs();
    }
  };
  ASSERT_EQ(Open(path_, kReadWriteDenyNone, handle), dos::kErrNone);
  // Also shows that the release took place: if freed_at_ms were still -1, an elapsed time of 1200
  // would give 1201 and fail.
  EXPECT_LE(clock.ElapsedMs() - freed_at_ms, 20);
  EXPECT_EQ(dos::DosClose(handle), dos::kErrNone);
}

TEST_P(DosFileTest, TerminationEndsTheWaitForTheSharingGuardAtOnce) {
  GuardHolder holder(path_);
  const std::string path = path_;
  // Runs in a child because the signal handlers and the halt concern the whole process. The guard
  // stays with the parent, so the open cannot succeed.
  ChildProcess child([&](ChildChannel&) {
    testing_support::FakeClock clock;
    testing_support::ScopedFakeClock installed(clock);
    // Must come before the signal is raised, since the default action of SIGTERM would kill the
    // child before it could return a code.
    platform::InstallTerminationSignals();
    bool raised = false;
    clock.on_wait = [&] {
      // Raised 50 ms into the wait, and once, since the hook runs again on the later waits.
      if (!raised && clock.ElapsedMs() >= 50) {
        raised = true;
        ::raise(SIGTERM);
      }
    };
    uint16_t handle = 0;
    // An empty result means that DosOpen returned without a halt, which ends in code 1 below.
    const std::optional<int> halted =
        testing_support::RunToHalt([&] { dos::DosOpen(path, kReadWriteDenyNone, handle); });
    // A short grace after the signal, for a healthy peer; not the whole second.
    if (halted) return clock.ElapsedMs() <= 200 && *halted == 0 ? 0 : 2;
    return 1;
  });
  EXPECT_EQ(child.Wait(), 0) << "1: the open went on waiting; 2: halted late or with a non-zero code";
}

INSTANTIATE_TEST_SUITE_P(KernelLocks, DosFileTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param_info) {
                           // The name becomes part of the test's name, where gtest takes letters,
                           // digits and underscores but no spaces.
                           return param_info.param ? "ClassicRecordLocks" : "OpenFileDescriptionLocks";
                         });

TEST(DosFileCallsTest, ResultsAsDosGivesThem) {
  ScratchDir scratch;
  const std::string path = scratch.Path("f.dat");
  uint16_t handle = 0;
  // A missing file and a missing directory on the way to it give different errors, which the next
  // call shows.
  EXPECT_EQ(dos::DosOpen(path, kReadWriteDenyNone, handle), dos::kErrFileNotFound);
  EXPECT_EQ(dos::DosOpen(scratch.Path("nodir/f.dat"), kReadWriteDenyNone, handle), dos::kErrPathNotFound);
  EXPECT_EQ(dos::DosOpen(scratch.Dir().string(), dos::kAccessRead, handle), dos::kErrGeneralFailure);
  // The file does not exist yet, but the error is about the access mode, so the mode is checked
  // before the file is looked up.
  EXPECT_EQ(dos::DosOpen(path, 0x07, handle), dos::kErrInvalidAccess);
  std::string bytes;
  EXPECT_EQ(ReadAt(4711, 0, 1, bytes), dos::kErrInvalidHandle);
  EXPECT_EQ(dos::DosClose(4711), dos::kErrInvalidHandle);

  ScratchDir::Write(path, "old content");
  ASSERT_EQ(dos::DosCreateNew(path, handle), dos::kErrFileExists);
  EXPECT_EQ(ScratchDir::Read(path), "old content");

  ASSERT_EQ(dos::DosCreate(path, handle), dos::kErrNone);
  EXPECT_EQ(ScratchDir::Read(path), "") << "create empties an existing file";
  EXPECT_EQ(WriteAt(handle, 0, "0123456789"), dos::kErrNone);
  EXPECT_EQ(dos::DosCommit(handle), dos::kErrNone);
  uint32_t size = 0;
  EXPECT_EQ(dos::DosFileSize(handle, size), dos::kErrNone);
  EXPECT_EQ(size, 10u);
  // A write of no bytes cuts the file at the position: 10 bytes become 4, and the later calls
  // count on that length.
  EXPECT_EQ(WriteAt(handle, 4, ""), dos::kErrNone);
  EXPECT_EQ(ScratchDir::Read(path), "0123") << "a write of no bytes sets the length";
  EXPECT_EQ(ReadAt(handle, 2, 10, bytes), dos::kErrNone);
  EXPECT_EQ(bytes, "23") << "a read past the end is short, not an error";
  uint32_t position = 0;
  // A position before the start is refused. From the end the same offset is valid: 4 - 1 = 3.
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

// Reads and writes start where the last call on the handle left the position, and
// move it by what they moved; seeks from the start, the position and the end.
TEST(DosFileCallsTest, EachReadAndWriteGoesOnFromThePosition) {
  ScratchDir scratch;
  const std::string path = scratch.Path("f.dat");
  ScratchDir::Write(path, "0123456789");
  uint16_t handle = 0;
  ASSERT_EQ(dos::DosOpen(path, kReadWriteDenyNone, handle), dos::kErrNone);
  // The buffer limits count to 16. The string is built from got, so a short read shows as a
  // shorter string and not as trailing zeros.
  const auto read = [&](uint16_t count) {
    char buffer[16] = {};
    uint16_t got = 0;
    EXPECT_EQ(dos::DosRead(handle, buffer, count, got), dos::kErrNone);
    return std::string(buffer, got);
  };
  const auto write = [&](const std::string& bytes) {
    uint16_t put = 0;
    EXPECT_EQ(dos::DosWrite(handle, bytes.data(), static_cast<uint16_t>(bytes.size()), put), dos::kErrNone);
    EXPECT_EQ(put, bytes.size());
  };
  const auto seek = [&](int32_t offset, dos::SeekOrigin origin) {
    uint32_t position = 0;
    EXPECT_EQ(dos::DosSeek(handle, offset, origin, position), dos::kErrNone);
    return position;
  };
  EXPECT_EQ(read(3), "012");
  EXPECT_EQ(read(3), "345");
  // Two reads of 3 left the position at 6, so this replaces bytes 6 and 7, and the file is now
  // 012345ab89 with the position at 8.
  write("ab");
  EXPECT_EQ(seek(0, dos::SeekOrigin::kCurrent), 8u);
  EXPECT_EQ(seek(-4, dos::SeekOrigin::kCurrent), 4u);
  EXPECT_EQ(read(4), "45ab");
  // Asks for 9 bytes at position 8 of 10 and gets 2. The position moves by those 2, so the Z that
  // follows lands at 10 and makes the length 11.
  EXPECT_EQ(read(9), "89") << "a short read at the end";
  write("Z");
  // A seek may go past the end: 11 + 2 = 13. The write then puts one byte there, which leaves the
  // length and the position at 14.
  EXPECT_EQ(seek(2, dos::SeekOrigin::kEnd), 13u);
  write("!");
  uint32_t position = 0;
  // 14 - 20 is negative, so the seek fails and the position stays at 14.
  EXPECT_EQ(dos::DosSeek(handle, -20, dos::SeekOrigin::kCurrent, position), dos::kErrInvalidFunction);
  EXPECT_EQ(seek(0, dos::SeekOrigin::kCurrent), 14u) << "a refused seek leaves the position";
  EXPECT_EQ(seek(1, dos::SeekOrigin::kBegin), 1u);
  EXPECT_EQ(read(2), "12");
  uint16_t put = 0;
  // The read of 2 bytes from position 1 ended at 3, so this empty write cuts the file to its first
  // 3 bytes.
  EXPECT_EQ(dos::DosWrite(handle, "", 0, put), dos::kErrNone);
  EXPECT_EQ(dos::DosClose(handle), dos::kErrNone);
  EXPECT_EQ(ScratchDir::Read(path), "012");

  ASSERT_EQ(dos::DosOpen(path, kReadWriteDenyNone, handle), dos::kErrNone);
  EXPECT_EQ(read(2), "01") << "a new handle starts at the start";
  EXPECT_EQ(dos::DosClose(handle), dos::kErrNone);
}

TEST(DosFileCallsTest, ShareIsLoadedOnThisFileSystem) {
  ScratchDir scratch(true);
  EXPECT_TRUE(dos::ShareLoaded());
}

// A FIFO, a device or a directory where a data file belongs is refused at once for
// every kind of open; nothing blocks and nothing is replaced.
TEST(DosFileCallsTest, OnlyRegularFilesOpen) {
  // Opening a FIFO in the ordinary way can block until the other end opens, so a wrong order of
  // checks would show as a hanging test.
  ScratchDir scratch;
  ASSERT_EQ(::mkfifo(scratch.Path("fifo").c_str(), 0666), 0);
  // The devices are reached through links, so the check has to look at what the link leads to and
  // not at the link.
  fs::create_symlink("/dev/null", scratch.Path("null"));
  fs::create_symlink("/dev/zero", scratch.Path("zero"));
  fs::create_directory(scratch.Path("dir"));
  for (const char* name : {"fifo", "null", "zero", "dir"}) {
    const std::string path = scratch.Path(name);
    uint16_t handle = 0;
    EXPECT_EQ(dos::DosOpen(path, dos::kAccessRead | dos::kShareDenyNone, handle), dos::kErrGeneralFailure) << name;
    EXPECT_EQ(dos::DosOpen(path, kReadWriteDenyNone, handle), dos::kErrGeneralFailure) << name;
    EXPECT_EQ(dos::DosCreate(path, handle), dos::kErrGeneralFailure) << name;
    dos::TextFile text;
    EXPECT_FALSE(text.Open(path)) << name;
  }
  // The refused create must not have put a regular file in the FIFO's place.
  EXPECT_EQ(fs::status(scratch.Path("fifo")).type(), fs::file_type::fifo);
}

// Who owns a link and the directory it lies in, and whether writes follow it.
struct LinkOwners {
  const char* what;
  // Owner 0 stands for the user the test runs as; giving files to another user needs root's
  // rights.
  uid_t directory_owner;
  uid_t link_owner;
  // Concerns writing and creating; the tests expect reads to work in each row.
  bool writes_follow;
};
constexpr LinkOwners kLinkOwners[] = {
    {"link planted by another user", 0, kOtherUid, false},
    {"link of the directory's owner", kOtherUid, kOtherUid, true},
    {"our own link", kOtherUid, 0, true},
};

// Writes and creates follow a link only when its directory's owner or we made it;
// reads follow any.
TEST(DosFileCallsTest, WritesGoThroughTrustedLinksOnly) {
  for (const LinkOwners& c : kLinkOwners) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    const fs::path bank_dir = scratch.Dir() / "bank";
    fs::create_directory(bank_dir);
    ASSERT_EQ(::chown(bank_dir.c_str(), c.directory_owner, c.directory_owner == 0 ? 0 : kOtherGid), 0);
    const std::string target = scratch.Path("target.dat");
    const std::string missing = scratch.Path("missing.dat");
    ScratchDir::Write(target, "target");
    const std::string link = (bank_dir / "minvault.dat").string();
    const std::string dangling = (bank_dir / "minvault.log").string();
    fs::create_symlink(target, link);
    fs::create_symlink(missing, dangling);
    // lchown changes the link itself. chown would follow it, changing the target's owner here and
    // failing on the dangling link below.
    ASSERT_EQ(::lchown(link.c_str(), c.link_owner, c.link_owner == 0 ? 0 : kOtherGid), 0);
    ASSERT_EQ(::lchown(dangling.c_str(), c.link_owner, c.link_owner == 0 ? 0 : kOtherGid), 0);
    const uint16_t expected = c.writes_follow ? dos::kErrNone : dos::kErrGeneralFailure;

    uint16_t handle = 0;
    // Reading goes through the link whoever made it, so this open does not depend on the row.
    ASSERT_EQ(dos::DosOpen(link, dos::kAccessRead | dos::kShareDenyNone, handle), dos::kErrNone);
    EXPECT_EQ(dos::DosClose(handle), dos::kErrNone);
    ASSERT_EQ(dos::DosOpen(link, kReadWriteDenyNone, handle), expected);
    if (c.writes_follow) {
      // Position 6 is just behind the text "target", so the write shows up as "target+" in the
      // file the link leads to.
      EXPECT_EQ(WriteAt(handle, 6, "+"), dos::kErrNone);
      EXPECT_EQ(dos::DosClose(handle), dos::kErrNone);
    }
    // The dangling link does not count as an existing file. Where writes follow it, the create
    // makes missing.dat at its far end; elsewhere nothing may appear there.
    ASSERT_EQ(dos::DosCreateNew(dangling, handle), expected);
    if (c.writes_follow) {
      EXPECT_EQ(dos::DosClose(handle), dos::kErrNone);
    }
    EXPECT_EQ(ScratchDir::Read(target), c.writes_follow ? "target+" : "target");
    EXPECT_EQ(fs::exists(missing), c.writes_follow);
  }
}

// A link on the way to a written file, not at its end (a bank directory that is a link
// to a shared disk), is followed only when trusted; a relative DOS name as the door
// gives it, from the working directory.
TEST(DosFileCallsTest, WritesGoThroughATrustedLinkToTheirDirectoryOnly) {
  for (const LinkOwners& c : kLinkOwners) {
    SCOPED_TRACE(c.what);
    // With true, the scratch directory is also the working directory, which the relative names
    // below rely on.
    ScratchDir scratch(true);
    fs::create_directories("shared");
    fs::create_directories("disk");
    // The owner that counts is that of shared, where the link lies, not that of disk, which the
    // link leads to.
    ASSERT_EQ(::chown("shared", c.directory_owner, c.directory_owner == 0 ? 0 : kOtherGid), 0);
    ScratchDir::Write("disk/minvault.dat", "bank");
    fs::create_directory_symlink(scratch.Dir() / "disk", "shared/bank");
    ASSERT_EQ(::lchown("shared/bank", c.link_owner, c.link_owner == 0 ? 0 : kOtherGid), 0);
    const uint16_t expected = c.writes_follow ? dos::kErrNone : dos::kErrGeneralFailure;

    uint16_t handle = 0;
    // The name is in upper case with backslashes while the directories and the file are in lower
    // case, so the lookup has to match without regard to case.
    ASSERT_EQ(dos::DosOpen("SHARED\\BANK\\MINVAULT.DAT", dos::kAccessRead | dos::kShareDenyNone, handle),
              dos::kErrNone);
    EXPECT_EQ(dos::DosClose(handle), dos::kErrNone);
    // Starts behind the 4 bytes of "bank" and moves on with each spelling, so two granted writes
    // give "bank++".
    uint32_t end = 4;
    // One spelling matches the names on disk letter for letter and the other needs the search
    // without regard to case; the rule for links must hold on both ways.
    for (const char* name : {"shared\\bank\\minvault.dat", "SHARED\\BANK\\MINVAULT.DAT"}) {
      SCOPED_TRACE(name);
      ASSERT_EQ(dos::DosOpen(name, kReadWriteDenyNone, handle), expected);
      if (c.writes_follow) {
        EXPECT_EQ(WriteAt(handle, end++, "+"), dos::kErrNone);
        EXPECT_EQ(dos::DosClose(handle), dos::kErrNone);
      }
    }
    // The new file's name has no link of its own, so a refusal here comes from the link in the
    // directory part of the path.
    ASSERT_EQ(dos::DosCreateNew("shared\\bank\\new.dat", handle), expected);
    if (c.writes_follow) {
      EXPECT_EQ(dos::DosClose(handle), dos::kErrNone);
    }
    EXPECT_EQ(ScratchDir::Read("disk/minvault.dat"), c.writes_follow ? "bank++" : "bank");
    EXPECT_EQ(fs::exists("disk/new.dat"), c.writes_follow);
  }
}

}  // namespace
