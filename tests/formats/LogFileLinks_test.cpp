// The trusted-link rule in the transaction log's append, the one writer of it outside
// the DOS calls.
#include "formats/LogFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/platform/ChildProcess.h"
#include "support/platform/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScratchDir;
using testing_support::kOtherGid;
using testing_support::kOtherUid;

TEST(TrustedLinksTest, TheLogIsNeverAppendedToThroughAPlantedLink) {
  ScratchDir scratch;
  const std::string target = scratch.Path("root-only.txt");
  const std::string log = scratch.Path("minvault.log");
  ScratchDir::Write(target, "untouched\n");
  fs::create_symlink(target, log);
  ASSERT_EQ(::lchown(log.c_str(), kOtherUid, kOtherGid), 0);
  EXPECT_EQ(formats::AppendLogLine(log, "line\n"), formats::LogWriteResult::kOpenFailed);
  EXPECT_EQ(ScratchDir::Read(target), "untouched\n");

  // The same link as the directory's owner's is followed.
  ASSERT_EQ(::chown(scratch.Dir().c_str(), kOtherUid, kOtherGid), 0);
  EXPECT_EQ(formats::AppendLogLine(log, "line\n"), formats::LogWriteResult::kWritten);
  EXPECT_EQ(ScratchDir::Read(target), "untouched\nline\n");
}

}  // namespace
