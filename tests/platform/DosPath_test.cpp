// DOS names on the host: backslashes as separators, case-blind matching of each
// component that does not exist as written, and new names kept as written.
#include "platform/dos/DosPath.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/platform/ScratchDir.h"

namespace {

using platform::dos::HostPath;
using testing_support::ScratchDir;

TEST(DosPathTest, MatchesEachComponentWithoutRegardToCase) {
  ScratchDir scratch;
  const std::string root = scratch.Dir().string();
  std::filesystem::create_directories(scratch.Dir() / "Node1" / "Work");
  ScratchDir::Write(scratch.Path("Node1/Work/DOOR.SYS"), "x");
  ScratchDir::Write(scratch.Path("Node1/a.txt"), "x");
  ScratchDir::Write(scratch.Path("Node1/A.TXT"), "x");
  ScratchDir::Write(scratch.Path("Node1/B.TXT"), "x");

  struct Case {
    std::string dos_name;
    std::string host;
  };
  const Case cases[] = {
      {root + "\\node1\\work\\door.sys", root + "/Node1/Work/DOOR.SYS"},
      {root + "/NODE1/WORK/Door.Sys", root + "/Node1/Work/DOOR.SYS"},
      {root + "\\Node1\\Work\\", root + "/Node1/Work/"},
      // A name that exists as written is taken as written.
      {root + "\\Node1\\a.txt", root + "/Node1/a.txt"},
      {root + "\\Node1\\A.TXT", root + "/Node1/A.TXT"},
      // Several case-blind matches: the smallest name wins, whatever the directory order.
      {root + "\\Node1\\A.txt", root + "/Node1/A.TXT"},
      {root + "\\node1\\b.txt", root + "/Node1/B.TXT"},
      // Names that match nothing keep their written form below the matched part.
      {root + "\\node1\\NEW.DAT", root + "/Node1/NEW.DAT"},
      {root + "\\nodir\\Sub\\x.dat", root + "/nodir/Sub/x.dat"},
      {root + "\\node1\\..\\Node1\\b.txt", root + "/Node1/../Node1/B.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos_name);
    EXPECT_EQ(HostPath(c.dos_name), c.host);
  }
}

TEST(DosPathTest, RelativeNamesResolveInTheWorkingDirectory) {
  ScratchDir scratch(true);
  ScratchDir::Write("MINVAULT.DAT", "x");
  EXPECT_EQ(HostPath("minvault.dat"), "MINVAULT.DAT");
  EXPECT_EQ(HostPath("timebank.ans"), "timebank.ans");
  EXPECT_EQ(HostPath(""), "");
}

}  // namespace
