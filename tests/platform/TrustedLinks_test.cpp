// The trusted-link rule itself: resolution through chains, loops, relative links.
#include "platform/dos/TrustedLinks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/platform/ScratchDir.h"

namespace {

namespace dos = platform::dos;
namespace fs = std::filesystem;
using testing_support::ScratchDir;

TEST(TrustedLinksTest, ResolvesChainsOfTrustedLinksAndStopsAtLoops) {
  // The test goes on with relative paths, which need the scratch directory as the working
  // directory.
  ScratchDir scratch(true);
  fs::create_directories("real/deep");
  ScratchDir::Write("real/deep/file", "x");
  fs::create_directory_symlink("real", "alias");
  fs::create_symlink("alias/deep/file", "first");
  fs::create_symlink("first", "second");
  // Made canonical because the scratch directory may itself be reached through a link, and
  // resolved paths contain none.
  const std::string real = fs::canonical("real/deep/file").string();

  // "second" leads to "first", then to alias/deep/file, and through the directory link to
  // real/deep/file.
  for (const char* path : {"second", "./alias/deep/../deep/file", "alias/deep/file"}) {
    const dos::ResolvedPath resolved = dos::ResolveTrustedPath(path);
    EXPECT_EQ(resolved.result, dos::LinkResolution::kResolved) << path;
    EXPECT_EQ(resolved.path, real) << path;
  }
  const dos::ResolvedPath missing = dos::ResolveTrustedPath("alias/deep/new");
  EXPECT_EQ(missing.result, dos::LinkResolution::kResolved) << "a file yet to be created";
  EXPECT_EQ(missing.path, fs::canonical("real/deep").string() + "/new");
  // Here the missing part, gone, is a directory in the middle.
  EXPECT_EQ(dos::ResolveTrustedPath("alias/gone/new").error, ENOENT) << "only the last part may be missing";

  // A link may name something that does not exist yet, so the loop can be closed by the second
  // call.
  fs::create_symlink("loop-b", "loop-a");
  fs::create_symlink("loop-a", "loop-b");
  const dos::ResolvedPath loop = dos::ResolveTrustedPath("loop-a");
  EXPECT_EQ(loop.result, dos::LinkResolution::kFailed);
  EXPECT_EQ(loop.error, ELOOP);
}

}  // namespace
