// The file calls the layers above the stand-in use: exact reads that refuse a file
// ending early, a read to the end that stops at its limit, and errno left as the
// system set it, which callers tell a missing file or a taken name by; a directory's
// names without its dot entries; random bytes that fill a buffer larger than one call
// of the system gives.
#include "platform/file/FileCalls.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "support/platform/ScratchDir.h"

namespace {

namespace file = platform::file;
using testing_support::ScratchDir;

TEST(FileCalls, ReadsAreExactOrToTheEndWithinALimit) {
  ScratchDir scratch;
  const std::string path = scratch.Path("data");
  ScratchDir::Write(path, "0123456789");
  const platform::file::UniqueFd fd = file::Open(path, O_RDONLY);
  ASSERT_TRUE(fd.Valid());
  EXPECT_NE(::fcntl(fd.Get(), F_GETFD) & FD_CLOEXEC, 0) << "never inherited by a program the door runs";

  char four[4] = {};
  ASSERT_TRUE(file::ReadExactlyAt(fd.Get(), four, 4, 6));
  EXPECT_EQ(std::string(four, 4), "6789");
  EXPECT_FALSE(file::ReadExactlyAt(fd.Get(), four, 4, 7)) << "the file ends first";

  EXPECT_EQ(file::ReadToEnd(fd.Get(), 3), "3456789");
  EXPECT_EQ(file::ReadToEnd(fd.Get(), 0, 10), "0123456789");
  EXPECT_FALSE(file::ReadToEnd(fd.Get(), 0, 9).has_value()) << "more than the limit";
}

TEST(FileCalls, FailuresLeaveTheSystemsErrno) {
  ScratchDir scratch;
  const std::string a = scratch.Path("a");
  const std::string b = scratch.Path("b");
  ScratchDir::Write(a, "a");
  ScratchDir::Write(b, "b");

  errno = 0;
  EXPECT_FALSE(file::RenameNoReplace(a, b));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ScratchDir::Read(b), "b") << "the taken name is kept";
  ASSERT_TRUE(file::Rename(a, b));
  EXPECT_EQ(ScratchDir::Read(b), "a");

  ASSERT_TRUE(file::Remove(b));
  errno = 0;
  EXPECT_FALSE(file::Remove(b));
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_FALSE(file::Open(b, O_RDONLY).Valid());
  EXPECT_EQ(errno, ENOENT);
}

TEST(FileCalls, DirectoryNamesLeaveOutTheDotEntries) {
  ScratchDir scratch;
  ScratchDir::Write(scratch.Path("b"), "");
  ScratchDir::Write(scratch.Path(".hidden"), "");
  ScratchDir::Write(scratch.Path("a"), "");

  std::optional<std::vector<std::string>> names = file::DirectoryNames(scratch.Path(""));
  ASSERT_TRUE(names.has_value());
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{".hidden", "a", "b"}));

  ScratchDir empty;
  EXPECT_EQ(file::DirectoryNames(empty.Path("")), std::vector<std::string>{});

  errno = 0;
  EXPECT_FALSE(file::DirectoryNames(scratch.Path("none")).has_value());
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_FALSE(file::DirectoryNames(scratch.Path("a")).has_value());
  EXPECT_EQ(errno, ENOTDIR);
}

TEST(FileCalls, RandomBytesFillMoreThanOneSystemCallGives) {
  // One getrandom(2) gives at most 32 MiB - 1; the tail past it is only filled when
  // the call is repeated.
  std::vector<unsigned char> bytes((std::size_t{32} << 20) + 4096, 0);
  ASSERT_TRUE(file::RandomBytes(bytes.data(), bytes.size()));
  const auto tail = bytes.end() - 4096;
  EXPECT_TRUE(std::any_of(tail, bytes.end(), [](unsigned char b) { return b != 0; }));
  EXPECT_TRUE(file::RandomBytes(bytes.data(), 0));
}

}  // namespace
