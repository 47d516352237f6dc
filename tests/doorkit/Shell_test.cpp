// The sysop's shell with a stand-in command interpreter (a script named by COMSPEC):
// what it is given, the door's directory afterwards and both screens put back.
#include "doorkit/Shell.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "doorkit/Chat.h"
#include "doorkit/Output.h"
#include "doorkit/ScreenBlock.h"
#include "doorkit/StatusLine.h"
#include "doorkit/SysopKeys.h"
#include "platform/Halt.h"
#include "platform/bios/LocalKeyboard.h"
#include "platform/screen/TextWindow.h"
#include "support/doorkit/ConsoleScreenFixture.h"
#include "support/platform/ScratchDir.h"
#include "support/platform/RunToHalt.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ConsoleScreenTest;

// Gives each test its own door directory as the current one, and a script as the command
// interpreter. Current directory and COMSPEC belong to the whole process, so the destructor
// restores both.
class ShellTest : public ConsoleScreenTest {
 protected:
  ShellTest() {
    door_dir_ = scratch_ / "door";
    fs::create_directory(door_dir_);
    old_dir_ = fs::current_path();
    fs::current_path(door_dir_);
    const char* comspec = std::getenv("COMSPEC");
    // Copied because a later setenv may invalidate the pointer getenv returned.
    if (comspec != nullptr) old_comspec_ = comspec;
  }
  ~ShellTest() override {
    // Leaves the scratch directory before its owner, scratch_dir_, is destroyed after this body.
    fs::current_path(old_dir_);
    if (old_comspec_.empty()) {
      unsetenv("COMSPEC");
    } else {
      setenv("COMSPEC", old_comspec_.c_str(), 1);
    }
  }

  // Installs a shell script as the command interpreter.
  void Interpreter(const std::string& body) {
    const fs::path script = scratch_ / "interpreter.sh";
    // The stream is a temporary and closes at the end of the statement, so the script is complete
    // and no longer open for writing when it is executed.
    std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(script, fs::perms::owner_all);
    setenv("COMSPEC", script.c_str(), 1);
  }

  std::string Report() const {
    // If the script never wrote a report, the result is an empty string.
    std::ifstream in(scratch_ / "report.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  testing_support::ScratchDir scratch_dir_;
  // Must stay below scratch_dir_, which it is initialised from.
  const fs::path scratch_ = scratch_dir_.Dir();
  fs::path door_dir_;
  fs::path old_dir_;
  std::string old_comspec_;
};

TEST_F(ShellTest, RunsTheInterpreterBareAndPutsBothScreensBack) {
  // A descriptor the door holds (as it holds the caller's socket) must not reach it.
  const int door_fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(door_fd, 3);
  Interpreter("{ echo \"args=$#\"; [ -e /proc/self/fd/" + std::to_string(door_fd) +
              " ] && echo leaked; cd /; mkdir \"" + (scratch_ / "elsewhere").string() + "\"; } > \"" +
              (scratch_ / "report.txt").string() + "\"");
  doorkit::DoorColor(14, 1);
  doorkit::DoorWrite("The menu");
  doorkit::DoorGotoXY(20, 5);
  doorkit::DoorColor(3, 0);
  doorkit::StatusLine(true);
  std::array<uint8_t, platform::screen::kScreenBytes> before{};
  doorkit::ReadScreenBlock(1, 1, 80, 25, before.data());

  doorkit::DosShell();
  close(door_fd);

  EXPECT_EQ(Report(), "args=0\n");
  EXPECT_EQ(fs::current_path(), door_dir_);
  std::array<uint8_t, platform::screen::kScreenBytes> after{};
  doorkit::ReadScreenBlock(1, 1, 80, 25, after.data());
  const std::size_t repainted = (22 * 80 + 78) * 2;
  const auto differ = std::mismatch(before.begin(), before.begin() + repainted, after.begin());
  EXPECT_EQ(differ.first - before.begin(), static_cast<std::ptrdiff_t>(repainted)) << "first changed byte";
  EXPECT_EQ(TextAt(1, 24, 10), " John Doe ");
  EXPECT_EQ(platform::screen::Crt().WhereX(), 20);
  EXPECT_EQ(platform::screen::Crt().WhereY(), 5);
  EXPECT_EQ(doorkit::DoorFg(), 3);
}

TEST_F(ShellTest, AnInterpreterThatCannotStartChangesNothing) {
  setenv("COMSPEC", (scratch_ / "no-such-interpreter").c_str(), 1);
  doorkit::DoorWrite("still here");
  doorkit::DosShell();
  EXPECT_EQ(fs::current_path(), door_dir_);
  EXPECT_EQ(TextAt(1, 1, 11), "still here ");
}

TEST_F(ShellTest, EndsWithExitCodeThreeWhenTheDoorsDirectoryIsGone) {
  Interpreter("rmdir \"" + door_dir_.string() + "\"");
  EXPECT_EQ(testing_support::RunToHalt(doorkit::DosShell), 3)
      << "the shell returned into a directory that is gone";
}

TEST_F(ShellTest, AltDDuringChatRunsTheShellAndChatGoesOn) {
  doorkit::RegisterShellKey();  // Alt-D as the kit's start-up sets it
  Interpreter("echo ran > \"" + (scratch_ / "report.txt").string() + "\"");
  keyboard_.Type("ab");
  keyboard_.PressExtended(platform::bios::kScanAltD);
  keyboard_.Type("c");
  bool checked = false;
  clock_.on_wait = [&] {
    if (checked) return;
    checked = true;
    EXPECT_EQ(Report(), "ran\n");
    EXPECT_TRUE(doorkit::InChat);
    EXPECT_EQ(TextAt(33, 11, 13), "[ Chat Mode ]");
    EXPECT_EQ(AttrAt(34, 11), 10);
    EXPECT_EQ(TextAt(1, 1, 4), "abc ");
    EXPECT_EQ(AttrAt(3, 1), 15);
    keyboard_.Type("\x1b");
  };
  doorkit::ChatMode();
  EXPECT_TRUE(checked);
  EXPECT_FALSE(doorkit::InChat);
}

}  // namespace
