// Whole-file rewrites of files the host reads back: atomic where the file keeps its
// identity, in place for hard links, unwritable directories and owners a new file
// could not keep, through trusted links only, and never over anything but a file.
#include "platform/dos/FileReplace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/platform/ChildProcess.h"
#include "support/platform/ScratchDir.h"

namespace {

namespace dos = platform::dos;
namespace fs = std::filesystem;
using testing_support::ChildChannel;
using testing_support::ChildProcess;
using testing_support::ScratchDir;
using testing_support::kOtherGid;
using testing_support::kOtherUid;

// Longer than kNew (35 characters against 10), so a rewrite in place that did not cut the file
// would leave a tail of the old text, and the comparisons with kNew would fail.
constexpr char kOld[] = "old record, longer than the new one";
constexpr char kNew[] = "new record";

struct stat StatOf(const std::string& path) {
  // Zeroed first, because a failed lstat is only reported by EXPECT_EQ and the struct is still
  // returned; ASSERT_EQ cannot be used in a function that returns a value. lstat describes a link
  // itself, not the file it names.
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

// The names in a directory, so a left temporary file shows.
int EntriesIn(const fs::path& directory) {
  int count = 0;
  // Counts entries of every type, hidden ones included, but does not descend into subdirectories;
  // the iterator itself skips the dot entries.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(directory)) ++count;
  return count;
}

TEST(FileReplaceTest, PlainFileIsReplacedByANewOneWithItsModeAndOwner) {
  ScratchDir scratch;
  const std::string path = scratch.Path("doors.tmp");
  ScratchDir::Write(path, kOld);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  // Giving a file to another user needs root, so without that privilege the test stops here.
  ASSERT_EQ(::chown(path.c_str(), kOtherUid, kOtherGid), 0);
  const struct stat before = StatOf(path);

  ASSERT_EQ(dos::ReplaceFileContents(path, kNew), dos::ReplaceResult::kWritten);
  const struct stat after = StatOf(path);
  EXPECT_EQ(ScratchDir::Read(path), kNew);
  // The old file still exists while its replacement is written beside it, so the two cannot share
  // an inode number. An equal number would mean the old file was rewritten in place.
  EXPECT_NE(after.st_ino, before.st_ino) << "a flushed new file is renamed over the old";
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, kOtherUid) << "the host still owns its file";
  EXPECT_EQ(after.st_gid, kOtherGid);
  EXPECT_EQ(EntriesIn(scratch.Dir()), 1) << "no temporary file is left";

  // With no file under this name there is no mode or owner to carry over; the call has to create
  // the file.
  const std::string fresh = scratch.Path("new.dat");
  ASSERT_EQ(dos::ReplaceFileContents(fresh, kNew), dos::ReplaceResult::kWritten);
  EXPECT_EQ(ScratchDir::Read(fresh), kNew);
}

TEST(FileReplaceTest, TrustedSymbolicLinkIsWrittenThroughIntoTheFileItNames) {
  ScratchDir scratch;
  fs::create_directory(scratch.Dir() / "host");
  fs::create_directory(scratch.Dir() / "node");
  const std::string real = scratch.Path("host/real.tmp");
  const std::string link = scratch.Path("node/doors.tmp");
  ScratchDir::Write(real, kOld);
  // The target is relative to the link's own directory, node, and not to the working directory.
  // Resolving it wrongly would miss host/real.tmp.
  fs::create_symlink("../host/real.tmp", link);

  ASSERT_EQ(dos::ReplaceFileContents(link, kNew), dos::ReplaceResult::kWritten);
  EXPECT_TRUE(fs::is_symlink(link)) << "the host's link stays";
  EXPECT_EQ(ScratchDir::Read(real), kNew);
  EXPECT_EQ(EntriesIn(scratch.Dir() / "host"), 1);

  // A leftover of a killed rewrite lies beside the real file and is found from the link.
  ScratchDir::Write(scratch.Path("host/.real.tmp.a1B2c3"), kOld);
  ScratchDir::Write(scratch.Path("host/.real.tmp.keep"), kOld);  // not of the pattern
  // The call gets the link's name, doors.tmp in node, while the leftover carries the real file's
  // name in host. The link has to be resolved before leftovers are looked for.
  dos::RemoveReplaceLeftovers(link);
  EXPECT_FALSE(fs::exists(scratch.Path("host/.real.tmp.a1B2c3")));
  EXPECT_TRUE(fs::exists(scratch.Path("host/.real.tmp.keep")));

  // A dangling link of ours creates the file it names.
  fs::create_symlink("../host/later.tmp", scratch.Path("node/later.tmp"));
  ASSERT_EQ(dos::ReplaceFileContents(scratch.Path("node/later.tmp"), kNew), dos::ReplaceResult::kWritten);
  EXPECT_EQ(ScratchDir::Read(scratch.Path("host/later.tmp")), kNew);
}

TEST(FileReplaceTest, HardLinkedFileIsRewrittenInPlaceForEveryName) {
  ScratchDir scratch;
  const std::string host_name = scratch.Path("host.tmp");
  const std::string door_name = scratch.Path("doors.tmp");
  ScratchDir::Write(host_name, kOld);
  fs::create_hard_link(host_name, door_name);
  const struct stat before = StatOf(door_name);

  ASSERT_EQ(dos::ReplaceFileContents(door_name, kNew), dos::ReplaceResult::kWritten);
  // Read through the name that was not passed in: a rename over doors.tmp would have split the
  // pair and left the old text here.
  EXPECT_EQ(ScratchDir::Read(host_name), kNew) << "cut to the new length";
  EXPECT_EQ(ScratchDir::Read(door_name), kNew);
  EXPECT_EQ(StatOf(door_name).st_ino, before.st_ino);
  EXPECT_EQ(EntriesIn(scratch.Dir()), 2);
}

// As another user, whom the directory or the file's owner keeps from a new file:
// the file is rewritten in place, same inode, same owner.
TEST(FileReplaceTest, FileThatANewOneCouldNotStandInForIsRewrittenInPlace) {
  struct Case {
    const char* what;
    mode_t directory_mode;
    uid_t file_owner;
    mode_t file_mode;
  };
  // In the first case the child owns the file and may write it, but cannot create a name in a
  // directory of mode 0755 that belongs to root. In the second it can create names, but a new file
  // would belong to the child, and an ordinary user cannot give it back to user 0.
  const Case cases[] = {
      {"directory not writable for us", 0755, kOtherUid, 0644},
      {"file of another owner in a writable directory", 0777, 0, 0666},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    ASSERT_EQ(::chmod(scratch.Dir().c_str(), c.directory_mode), 0);
    const std::string path = scratch.Path("doors.tmp");
    ScratchDir::Write(path, kOld);
    ASSERT_EQ(::chown(path.c_str(), c.file_owner, c.file_owner == 0 ? 0 : kOtherGid), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.file_mode), 0);
    const struct stat before = StatOf(path);

    // The user is switched in a child so that this process stays root for the next case's chown.
    // The result comes back as the exit status, with 90 for a failed switch.
    ChildProcess child([&](ChildChannel&) {
      if (!testing_support::BecomeUser(kOtherUid, kOtherGid)) return 90;
      return static_cast<int>(dos::ReplaceFileContents(path, kNew));
    });
    EXPECT_EQ(child.Wait(), static_cast<int>(dos::ReplaceResult::kWritten));
    EXPECT_EQ(ScratchDir::Read(path), kNew);
    const struct stat after = StatOf(path);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, c.file_owner);
    EXPECT_EQ(EntriesIn(scratch.Dir()), 1);
  }
}

// Links planted by someone who owns neither the link's directory nor is us are never
// followed; links of the directory's owner are.
TEST(FileReplaceTest, LinksAreFollowedOnlyWhenOwnedByTheDirectoryOwnerOrUs) {
  struct Case {
    const char* what;
    uid_t directory_owner;
    uid_t link_owner;
    bool link_is_directory;  // the link stands for the directory the file lies in
    bool dangling;
    dos::ReplaceResult expected;
  };
  // The test itself runs as user 0. In the first three rows the directory is owned by 0 and the
  // link by another user, who is neither its owner nor us, so the link is refused. The next two
  // match the directory's owner, and the last matches us.
  const Case cases[] = {
      {"planted link to a file", 0, kOtherUid, false, false, dos::ReplaceResult::kRefusedLink},
      {"planted dangling link", 0, kOtherUid, false, true, dos::ReplaceResult::kRefusedLink},
      {"planted link to a directory", 0, kOtherUid, true, false, dos::ReplaceResult::kRefusedLink},
      {"link of the directory's owner", kOtherUid, kOtherUid, false, false, dos::ReplaceResult::kWritten},
      {"dangling link of the directory's owner", kOtherUid, kOtherUid, false, true, dos::ReplaceResult::kWritten},
      {"our own link in another's directory", kOtherUid, 0, false, false, dos::ReplaceResult::kWritten},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    const fs::path shared = scratch.Dir() / "shared";
    const fs::path protected_dir = scratch.Dir() / "protected";
    fs::create_directory(shared);
    fs::create_directory(protected_dir);
    ASSERT_EQ(::chown(shared.c_str(), c.directory_owner, c.directory_owner == 0 ? 0 : kOtherGid), 0);
    const std::string target = (protected_dir / "victim").string();
    if (!c.dangling) ScratchDir::Write(target, kOld);

    const fs::path link = shared / (c.link_is_directory ? "sub" : "minvault.dat");
    // Both arms must have one type for the conditional, hence the explicit fs::path around target.
    fs::create_symlink(c.link_is_directory ? protected_dir : fs::path(target), link);
    // lchown changes the link's own owner, which is what the cases differ in. chown would follow
    // the link, changing the target instead and failing on a dangling one.
    ASSERT_EQ(::lchown(link.c_str(), c.link_owner, c.link_owner == 0 ? 0 : kOtherGid), 0);
    // For a directory link the path is shared/sub/victim: its last component is a regular file and
    // the link sits in the middle, so checking only the final name would miss it.
    const std::string path = c.link_is_directory ? (link / "victim").string() : link.string();

    EXPECT_EQ(dos::ReplaceFileContents(path, kNew), c.expected);
    if (c.expected == dos::ReplaceResult::kRefusedLink) {
      // A refused dangling link must not have created its target either, so the file exists only
      // if the test wrote it.
      EXPECT_EQ(fs::exists(target), !c.dangling);
      if (!c.dangling) {
        EXPECT_EQ(ScratchDir::Read(target), kOld);
      }
    } else {
      EXPECT_EQ(ScratchDir::Read(target), kNew);
    }
    EXPECT_TRUE(fs::is_symlink(link));
  }
}

TEST(FileReplaceTest, AnythingButARegularFileIsLeftAloneWithoutBlocking) {
  ScratchDir scratch;
  const std::string fifo = scratch.Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  fs::create_directory(scratch.Dir() / "dir");
  fs::create_symlink("/dev/null", scratch.Path("null"));
  // Opening a FIFO for writing normally waits for a reader, and there is none here, so a blocking
  // open would hang the test. The link to /dev/null is our own, so it is the type of its target
  // that decides, giving kCreateFailed and not kRefusedLink.
  for (const std::string& path : {fifo, scratch.Path("dir"), scratch.Path("null")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(dos::ReplaceFileContents(path, kNew), dos::ReplaceResult::kCreateFailed);
  }
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
  // fs::status follows the link, so this is the type of the device behind it.
  EXPECT_EQ(fs::status(scratch.Path("null")).type(), fs::file_type::character);
  EXPECT_EQ(EntriesIn(scratch.Dir()), 3);

  EXPECT_EQ(dos::ReplaceFileContents(scratch.Path("gone/doors.tmp"), kNew), dos::ReplaceResult::kCreateFailed);
}

}  // namespace

// While a journal defers them, the renames of staged files leave their directories to
// it, each named once; a whole replace still flushes at once, and taking the
// directories ends the deferral.
TEST(FileReplaceTest, DeferredRenamesHandTheirDirectoriesToTheJournalOnce) {
  ScratchDir scratch;
  fs::create_directory(scratch.Path("node2"));
  const std::string first = scratch.Path("doors.tmp");
  const std::string second = scratch.Path("minvault.res");
  const std::string other = scratch.Path("node2/doors.tmp");
  const std::string whole = scratch.Path("DOOR.SYS");
  for (const std::string& path : {first, second, other, whole}) ScratchDir::Write(path, kOld);
  const auto stage = [](const std::string& path, const char* token) {
    // Starts as true so that the check below proves the call cleared it.
    bool in_place = true;
    EXPECT_EQ(dos::StageReplacement(path, token, kNew, in_place), dos::ReplaceResult::kWritten) << path;
    EXPECT_FALSE(in_place);
  };
  stage(first, "000000000001");
  stage(second, "000000000002");
  stage(other, "000000000003");
  // A second staging of the same file under its own token. It must survive the first one being put
  // in place, since it is used after the deferral has ended.
  stage(first, "000000000004");

  dos::DeferDirectoryFlushes();
  EXPECT_EQ(dos::PutStagedInPlace(first, "000000000001", kNew, false), dos::ReplaceResult::kWritten);
  EXPECT_EQ(dos::PutStagedInPlace(second, "000000000002", kNew, false), dos::ReplaceResult::kWritten);
  EXPECT_EQ(dos::PutStagedInPlace(other, "000000000003", kNew, false), dos::ReplaceResult::kWritten);
  EXPECT_EQ(dos::ReplaceFileContents(whole, kNew), dos::ReplaceResult::kWritten);
  const std::vector<std::string> deferred = dos::TakeDeferredDirectories();
  // Three staged renames touch two directories: first and second share one, which is listed once,
  // and node2 follows in order of first use.
  EXPECT_EQ(deferred, (std::vector<std::string>{fs::path(first).parent_path().string(), scratch.Path("node2")}));
  EXPECT_EQ(ScratchDir::Read(first), kNew);
  EXPECT_EQ(ScratchDir::Read(other), kNew);

  EXPECT_EQ(dos::PutStagedInPlace(first, "000000000004", kNew, false), dos::ReplaceResult::kWritten);
  EXPECT_TRUE(dos::TakeDeferredDirectories().empty()) << "the deferral ended with the take";
}
