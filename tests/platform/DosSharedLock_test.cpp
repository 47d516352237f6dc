// Readers' region locks: shared by readers of this process and of others, refusing
// writes and writers' locks, with both kinds of kernel locks; a reader's lock of one
// handle holds when another handle of the same process releases its own; a handle's own
// lock frees its reads and writes only within the bytes it spans.
#include <gtest/gtest.h>

#include <string>

#include "platform/dos/DosFile.h"
#include "support/platform/ChildProcess.h"
#include "support/platform/DosHandleIo.h"
#include "support/platform/ScratchDir.h"

namespace {

namespace dos = platform::dos;
using testing_support::ChildChannel;
using testing_support::ChildProcess;
using testing_support::ReadAt;
using testing_support::ScratchDir;
using testing_support::WriteAt;

constexpr uint8_t kReadWriteDenyNone = dos::kAccessReadWrite | dos::kShareDenyNone;

class DosSharedLockTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    dos::ForceClassicRecordLocks(GetParam());
    ScratchDir::Write(path_, std::string(1040, 'a'));
  }
  void TearDown() override { dos::ForceClassicRecordLocks(false); }

  ScratchDir scratch_;
  std::string path_ = scratch_.Path("data.bin");
};

// Another process: on 'p' answers what its probes of [260, 520) give, one letter
// each: a reader's lock, a read, a write, a writer's lock ('0' success, 'x' refused).
int Prober(ChildChannel& channel, const std::string& path) {
  uint16_t handle = 0;
  if (dos::DosOpen(path, kReadWriteDenyNone, handle) != dos::kErrNone) return 1;
  while (channel.Receive() == 'p') {
    const auto mark = [](uint16_t result) { return result == dos::kErrNone ? '0' : 'x'; };
    const uint16_t shared = dos::DosLockRegionShared(handle, 260, 260);
    if (shared == dos::kErrNone) dos::DosUnlockRegion(handle, 260, 260);
    const uint16_t read = ReadAt(handle, 260, 260);
    const uint16_t write = WriteAt(handle, 260, std::string(260, 'p'));
    const uint16_t exclusive = dos::DosLockRegion(handle, 260, 260);
    if (exclusive == dos::kErrNone) dos::DosUnlockRegion(handle, 260, 260);
    for (char c : {mark(shared), mark(read), mark(write), mark(exclusive)}) channel.Send(c);
  }
  return dos::DosClose(handle) == dos::kErrNone ? 0 : 2;
}

std::string Probe(ChildProcess& prober) {
  std::string answer(1, prober.Ask('p'));
  for (int i = 0; i < 3; ++i) answer += prober.Receive();
  return answer;
}

TEST_P(DosSharedLockTest, ReadersShareARangeThatWritersCannotTouch) {
  ChildProcess prober([path = path_](ChildChannel& channel) { return Prober(channel, path); });
  uint16_t first = 0;
  uint16_t second = 0;
  ASSERT_EQ(dos::DosOpen(path_, kReadWriteDenyNone, first), dos::kErrNone);
  ASSERT_EQ(dos::DosOpen(path_, kReadWriteDenyNone, second), dos::kErrNone);
  EXPECT_EQ(Probe(prober), "0000") << "nothing locked";

  ASSERT_EQ(dos::DosLockRegionShared(first, 0, 520), dos::kErrNone);
  EXPECT_EQ(dos::DosLockRegionShared(first, 260, 10), dos::kErrLockViolation) << "a handle's own locks never overlap";
  EXPECT_EQ(dos::DosLockRegionShared(second, 260, 520), dos::kErrNone) << "readers of one process share";
  EXPECT_EQ(ReadAt(second, 0, 520), dos::kErrNone);
  EXPECT_EQ(WriteAt(second, 0, "w"), dos::kErrLockViolation) << "no write under another handle's reader";
  EXPECT_EQ(Probe(prober), "00xx") << "another process reads and shares, neither writes nor locks";

  // The first handle lets go: the second one's lock still keeps writers out, also
  // where classic locks of the process were released together.
  EXPECT_EQ(dos::DosUnlockRegion(first, 0, 520), dos::kErrNone);
  EXPECT_EQ(Probe(prober), "00xx");
  EXPECT_EQ(dos::DosUnlockRegion(second, 260, 520), dos::kErrNone);
  EXPECT_EQ(Probe(prober), "0000");

  ASSERT_EQ(dos::DosLockRegion(first, 260, 260), dos::kErrNone);
  EXPECT_EQ(dos::DosLockRegionShared(second, 0, 520), dos::kErrLockViolation) << "no reader beside a writer";
  EXPECT_EQ(Probe(prober), "xxxx");
  dos::DosClose(first);
  dos::DosClose(second);
  prober.Send('q');
  EXPECT_EQ(prober.Wait(), 0);
}

// A read or write inside the handle's own lock is free of other locks; one that reaches
// past it is refused where another process holds the rest.
TEST_P(DosSharedLockTest, AHandlesOwnLockFreesOnlyWhatItSpans) {
  ChildProcess holder([path = path_](ChildChannel& channel) {
    uint16_t handle = 0;
    if (dos::DosOpen(path, kReadWriteDenyNone, handle) != dos::kErrNone) return 1;
    if (dos::DosLockRegion(handle, 520, 260) != dos::kErrNone) return 2;
    channel.Send('L');
    channel.Receive();
    return dos::DosClose(handle) == dos::kErrNone ? 0 : 3;
  });
  ASSERT_EQ(holder.Receive(), 'L');
  uint16_t handle = 0;
  ASSERT_EQ(dos::DosOpen(path_, kReadWriteDenyNone, handle), dos::kErrNone);

  ASSERT_EQ(dos::DosLockRegionShared(handle, 0, 520), dos::kErrNone);
  EXPECT_EQ(ReadAt(handle, 0, 520), dos::kErrNone);
  EXPECT_EQ(ReadAt(handle, 260, 520), dos::kErrLockViolation) << "a read past the reader's lock";
  EXPECT_EQ(dos::DosUnlockRegion(handle, 0, 520), dos::kErrNone);

  ASSERT_EQ(dos::DosLockRegion(handle, 0, 520), dos::kErrNone);
  EXPECT_EQ(WriteAt(handle, 0, std::string(520, 'w')), dos::kErrNone);
  EXPECT_EQ(WriteAt(handle, 500, std::string(40, 'w')), dos::kErrLockViolation) << "a write past the writer's lock";
  EXPECT_EQ(dos::DosUnlockRegion(handle, 0, 520), dos::kErrNone);
  dos::DosClose(handle);
  holder.Send('q');
  EXPECT_EQ(holder.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(KernelLocks, DosSharedLockTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Classic" : "OpenFileDescription"; });

}  // namespace
