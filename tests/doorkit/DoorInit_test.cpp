// Kit start-up and shut-down: the configuration and command-line errors with their
// exact screen output, the local logon, the IRQ test, and DoorExit running exactly
// once on the ends after its registration.
#include "doorkit/DoorInit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "doorkit/Multitasker.h"
#include "doorkit/Session.h"
#include "platform/Halt.h"
#include "host/console/SysopTerminal.h"
#include "platform/screen/TextWindow.h"
#include "host/lines/LineRegistry.h"
#include "platform/screen/ScreenBuffer.h"
#include "support/doorkit/DropScratch.h"
#include "support/platform/FakeClock.h"
#include "support/platform/FakeKeyboard.h"
#include "support/doorkit/SerialMemoryLine.h"

namespace {

// This is the one-byte code that the screen rows hold for the square. The sysop's terminal gets
// the same sign as three UTF-8 bytes, so the row checks and the console checks compare with
// different constants.
const std::string kSquare = "\xFE";

// DOOR.SYS of a local call: COM0:, "Jane Doe", 45 minutes.
std::vector<std::string> LocalDoorSys() {
  std::vector<std::string> lines(38, "0");
  lines[0] = "COM0:";
  lines[9] = "Jane Doe";
  lines[10] = "Springfield";
  lines[11] = "555-1234";
  lines[14] = "20";
  lines[18] = "45";
  lines[19] = "GR";
  lines[35] = "JD";
  lines[37] = "N";
  return lines;
}

// The command line for DoorInitBody, kept outside it because RunProgram is handed a plain function
// that cannot capture anything. The strings must stay unchanged while DoorInit runs, since argv
// points into them.
std::vector<std::string> door_argv;
// Ignores its own parameters and builds argv from door_argv, which Run must have filled first. The
// result 99 cannot be mistaken for the 0 with which the start-up errors end the program.
int DoorInitBody(int, char**) {
  std::vector<char*> argv;
  for (std::string& arg : door_argv) argv.push_back(arg.data());
  doorkit::DoorInit(static_cast<int>(argv.size()), argv.data());
  return 99;  // DoorInit returned: the door would run now
}

struct Outcome {
  int exit_code = -1;
  int beeps = 0;         // BEL characters the sysop's terminal received
  std::string console;   // what went to the sysop's terminal (standard error here)
  bool door_exit_ran = false;
  std::vector<std::string> rows;  // rows 1-25, trailing blanks removed
};

// A row of blanks works too: find_last_not_of then gives npos, npos + 1 wraps to 0, and erase(0)
// empties the string. For "AB  " it gives 1, so erasing starts at index 2.
std::string Trimmed(std::string row) {
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

class DoorInitTest : public ::testing::Test {
 protected:
  // Session, exit procedures, screen and line table are shared by the whole process, so each test
  // starts by resetting them. Tests that loop over cases also call this by hand, because the
  // framework runs it just once per test.
  void SetUp() override {
    doorkit::Session = doorkit::SessionRecord{};
    // An exit procedure left registered by an earlier run would run again at the end of the next
    // one and upset the delay count.
    platform::ResetExitProcs();
    doorkit::ResetMultitasker();
    platform::screen::TextWindow& crt = platform::screen::Crt();
    crt.SetTextAttr(7);
    // The full window has to come back before ClrScr, because DoorExit leaves the window on the
    // status bar rows and the whole screen must start blank.
    crt.Window(1, 1, 80, 25);
    crt.ClrScr();
    // Written anew on each call, since some tests replace or remove the file.
    scratch.WriteLines("door.sys", LocalDoorSys());
    // A local session as a sysop starts one: the door's terminal is the
    // sysop's. WhoIsTheSysop covers the other case.
    setenv("MINVAULT_SYSOP_CONSOLE", "1", 1);
    host::lines::ClearAssignedLines();
  }
  // WhoIsTheSysop also calls this after each of its cases, so running it twice in a row must do no
  // harm.
  void TearDown() override {
    platform::screen::Crt().Window(1, 1, 80, 25);
    platform::ResetExitProcs();
    unsetenv("MINVAULT_SYSOP_CONSOLE");
    host::lines::ClearAssignedLines();
    // Start-up changes this process-wide flag, and a case with a remote caller leaves it false.
    // Later tests expect the terminal to be the sysop's.
    host::console::SetTerminalIsSysops(true);
  }

  std::string ConfigPath() const { return (scratch.Dir() / "minvault.cfg").string(); }
  void WriteConfig(const std::vector<std::string>& lines) { scratch.WriteLines("minvault.cfg", lines); }
  // The five lines in file order are BBS type, drop-file directory, BBS name, sysop name and
  // locked speed. The speed "0" locks nothing.
  std::vector<std::string> GoodConfig(const std::string& locked = "0") const {
    return {"GAP", scratch.Dir().string(), "Test BBS", "Sam Sysop", locked};
  }

  // The whole program end to end: DoorInit inside RunProgram, exit procedures after.
  Outcome Run(std::vector<std::string> args) {
    door_argv = std::move(args);
    // DoorInit gets a usual argv with the program's name first, so the configuration path lands at
    // index 1 and the IRQ or /L at index 2.
    door_argv.insert(door_argv.begin(), "minvault");
    Outcome outcome;
    ::testing::internal::CaptureStderr();
    // The result is either the code of a halt inside DoorInit or the 99 the body returns. The zero
    // count and null pointer are harmless because the body reads door_argv instead.
    outcome.exit_code = platform::RunProgram(DoorInitBody, 0, nullptr);
    outcome.console = ::testing::internal::GetCapturedStderr();
    outcome.beeps = static_cast<int>(std::count(outcome.console.begin(), outcome.console.end(), '\a'));
    // DoorExit waits one second and leaves the window on the status bar rows.
    outcome.door_exit_ran = clock.Delays() == 1 && clock.ElapsedMs() == 1000 &&
                            platform::screen::Crt().WindowTop() == 24;
    // The rows are read after the exit procedures have run, so they show the final screen.
    // Whatever stood there during start-up must be caught earlier, as SnapshotKeyboard does.
    for (int row = 1; row <= platform::screen::kScreenRows; ++row) {
      outcome.rows.push_back(Trimmed(platform::screen::LocalScreen().RowText(row)));
    }
    return outcome;
  }

  testing_support::DropScratch scratch;
  // The clock starts at 10:20:30, given as seconds since midnight: 36000 + 1200 + 30 = 37230.
  testing_support::FakeClock clock{10 * 3600 + 20 * 60 + 30};
  // Declared after the clock it refers to, so it is destroyed first and the installed clock never
  // outlives its object.
  testing_support::ScopedFakeClock installed_clock{clock};
};

// The square as the terminal shows it.
const std::string kSquareUtf8 = "\xE2\x96\xA0";

// Runs each faulty start through Run and checks exit code, beeps, console bytes and screen. The
// IRQ cases are the ones where DoorExit runs, so its registration comes after the configuration
// checks and before the IRQ test.
TEST_F(DoorInitTest, StartUpErrorsWriteTheirMessageAndEndWithZero) {
  struct Case {
    const char* name;
    std::vector<std::string> config;  // empty: no file written
    std::vector<std::string> args;    // "@" stands for the configuration path
    std::string message;              // "@" stands for the configuration path
    bool door_exit_runs;
  };
  const std::string dir = scratch.Dir().string();
  const Case cases[] = {
      {"no parameter", {}, {}, " ERROR: Config file name not specified on command line!", false},
      {"no such file", {}, {"nofile.cfg"}, " ERROR: Unable to open file 'nofile.cfg'! (No such file or directory)",
       false},
      {"line 5 no number", {"GAP", dir, "B", "S", "abc"}, {"@"}, " Error in configuration file '@'!", false},
      {"line 5 beyond 32 bits", {"GAP", dir, "B", "S", "4294967296"}, {"@"}, " Error in configuration file '@'!",
       false},
      {"blank line 5, word of line 6 no number", {"GAP", dir, "B", "S", "", "x 1"}, {"@"},
       " Error in configuration file '@'!", false},
      {"empty file", {""}, {"@"}, " Error in configuration--invalid BBS type ''!", false},
      {"keyword and blank", {"gap ", dir, "B", "S", "0"}, {"@"},
       " Error in configuration--invalid BBS type 'GAP '!", false},
      {"longer keyword", {"gap2", dir, "B", "S", "0"}, {"@"}, " Error in configuration--invalid BBS type 'GAP2'!",
       false},
      {"IRQ 16", {"GAP", dir, "B", "S", "0"}, {"@", "16"}, " ERROR: Invalid Nonstandard IRQ!", true},
      {"IRQ -1", {"GAP", dir, "B", "S", "0"}, {"@", "-1"}, " ERROR: Invalid Nonstandard IRQ!", true},
      {"IRQ past 32 bits", {"GAP", dir, "B", "S", "0"}, {"@", "99999999999"}, " ERROR: Invalid Nonstandard IRQ!",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left in the session, the exit procedures and the screen.
    // Without it the message would not stand on row 1.
    SetUp();
    // Removes the previous case's file, so that a case without a configuration really has none.
    // Removing a file that is not there is no error.
    std::filesystem::remove(ConfigPath());
    // An empty list writes nothing, while the list {""} of the "empty file" case writes one blank
    // line. That case therefore gets past opening the file and fails on the BBS type.
    if (!c.config.empty()) WriteConfig(c.config);
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
      if (arg == "@") arg = ConfigPath();
    }
    std::string message = c.message;
    if (const std::size_t at = message.find('@'); at != std::string::npos) message.replace(at, 1, ConfigPath());
    testing_support::FakeClock fresh;
    // Assigning to the installed clock sets its delay count and elapsed time back to zero.
    // Otherwise the second IRQ case would count two delays and door_exit_ran would come out false.
    clock = fresh;

    const Outcome outcome = Run(args);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.beeps, 2);
    EXPECT_NE(outcome.console.find("\a\a" + kSquareUtf8 + message + "\r\n"), std::string::npos);
    EXPECT_EQ(outcome.door_exit_ran, c.door_exit_runs);
    // Without DoorExit the window and cursor stay where the message left them, so the cursor can
    // be checked. DoorExit moves the window to row 24, which would make the same check
    // meaningless.
    if (!c.door_exit_runs) {
      EXPECT_EQ(outcome.rows[0], kSquare + message);
      EXPECT_EQ(platform::screen::Crt().WhereY(), 2) << "the message ends with a line end";
      EXPECT_EQ(platform::screen::Crt().WhereX(), 1);
    } else {
      EXPECT_EQ(outcome.rows[0], kSquare + message) << "shown above the cleared status rows";
      EXPECT_EQ(outcome.rows[23], "");
      EXPECT_EQ(outcome.rows[24], "");
    }
  }
}

TEST_F(DoorInitTest, LockedSpeedNoteStandsBeforeTheIrqError) {
  WriteConfig({"GAP", scratch.Dir().string(), "B", "S", "", "19200 and the rest"});
  const Outcome outcome = Run({ConfigPath(), "16"});
  EXPECT_EQ(outcome.rows[0], kSquare + " Serial port locked at: 19200");
  EXPECT_EQ(outcome.rows[1], kSquare + " ERROR: Invalid Nonstandard IRQ!");
  EXPECT_EQ(doorkit::Session.LockedBaud, 19200);
  EXPECT_EQ(doorkit::Session.UserName, "Jane Doe") << "the drop file was read before the IRQ test";
  EXPECT_TRUE(outcome.door_exit_ran);
}

// The cases vary the end of the directory line and the IRQ parameter. Text that is no decimal
// number, such as "/X" or "$A", counts as IRQ 0 and is no error, and parameters after the IRQ are
// ignored.
TEST_F(DoorInitTest, GoodStartFillsTheSessionAndClearsTheScreen) {
  struct Case {
    std::string drop_dir_line;
    std::vector<std::string> extra_args;
    int16_t irq;
  };
  const std::string dir = scratch.Dir().string();
  const Case cases[] = {
      {dir, {}, 0},
      {dir + "\\", {"15"}, 15},
      {dir, {"0"}, 0},
      {dir, {"/X"}, 0},
      {dir, {"+7", "ignored"}, 7},
      {dir, {"-0"}, 0},
      {dir, {"$A"}, 0},  // decimal only: no number, IRQ 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drop_dir_line);
    SetUp();
    // The start time goes back to 10:20:30 for each case, because the delay in DoorExit has moved
    // the clock on and StartTime is compared to the second.
    testing_support::FakeClock fresh(10 * 3600 + 20 * 60 + 30);
    clock = fresh;
    WriteConfig({"gap", c.drop_dir_line, "Test BBS", "Sam Sysop", "0"});
    std::vector<std::string> args = {ConfigPath()};
    args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
    const Outcome outcome = Run(args);
    EXPECT_EQ(outcome.exit_code, 99) << "DoorInit returned";
    EXPECT_TRUE(outcome.door_exit_ran) << "the program's end ran DoorExit";
    // The path ends in exactly one backslash, whether or not the configuration line already had
    // one.
    EXPECT_EQ(doorkit::Session.DropPath, dir + "\\");
    EXPECT_EQ(doorkit::Session.BbsName, "Test BBS");
    EXPECT_EQ(doorkit::Session.SysopName, "Sam Sysop");
    EXPECT_EQ(doorkit::Session.UserName, "Jane Doe");
    EXPECT_EQ(doorkit::Session.FirstName, "Jane");
    EXPECT_EQ(doorkit::Session.TimeLimit, 45);
    EXPECT_EQ(doorkit::Session.IrqOverride, c.irq);
    EXPECT_EQ(doorkit::Session.StartTime.hour, 10);
    EXPECT_EQ(doorkit::Session.StartTime.minute, 20);
    EXPECT_EQ(doorkit::Session.StartTime.second, 30);
    EXPECT_EQ(doorkit::Session.Multitasker, 0);
    // The count includes the program's name, hence one more than the arguments passed to Run.
    EXPECT_EQ(doorkit::DoorParams().size(), args.size() + 1);
    EXPECT_EQ(outcome.beeps, 0);
    for (int row = 0; row < 23; ++row) EXPECT_EQ(outcome.rows[row], "") << "row " << row + 1;
  }
}

// Calls DoorInit directly and not through Run, because the window and status bar have to be seen
// before the exit procedures change them.
TEST_F(DoorInitTest, WindowAndStatusBarAfterStartUp) {
  WriteConfig(GoodConfig());
  door_argv = {"minvault", ConfigPath()};
  std::vector<char*> argv;
  for (std::string& arg : door_argv) argv.push_back(arg.data());
  doorkit::DoorInit(static_cast<int>(argv.size()), argv.data());
  platform::screen::TextWindow& crt = platform::screen::Crt();
  EXPECT_EQ(crt.WindowTop(), 1);
  // The door's text stops at row 23, which keeps scrolling away from the status bar on rows 24 and
  // 25.
  EXPECT_EQ(crt.WindowBottom(), 23);
  EXPECT_EQ(crt.WindowLeft(), 1);
  EXPECT_EQ(crt.WindowRight(), 80);
  EXPECT_EQ(crt.TextAttr(), 7);
  const std::string bar =
      platform::screen::LocalScreen().RowText(24) + platform::screen::LocalScreen().RowText(25);
  EXPECT_NE(bar.find("Jane Doe"), std::string::npos) << "status bar drawn";

  platform::RunExitProcs();
  EXPECT_EQ(Trimmed(platform::screen::LocalScreen().RowText(24)), "");
  EXPECT_EQ(Trimmed(platform::screen::LocalScreen().RowText(25)), "");
  EXPECT_EQ(crt.WhereX(), 1);
  EXPECT_EQ(crt.WhereY(), 1) << "row 24, the top of the window";
  EXPECT_EQ(crt.TextAttr(), 7);
  // A second pass must find nothing left to run. If DoorExit ran again, its one-second wait would
  // raise the delay count to 2.
  platform::RunExitProcs();
  EXPECT_EQ(clock.Delays(), 1) << "DoorExit runs once";
}

// An empty answer brings the prompt back. The first name is the text before the first blank, so "
// Lead" keeps its blank in UserName and gives an empty FirstName, while "Solo" serves as both.
TEST_F(DoorInitTest, LocalLogonPromptsUntilANameIsGiven) {
  struct Case {
    const char* param;
    const char* typed;
    const char* user_name;
    const char* first_name;
  };
  const Case cases[] = {
      {"/L", "\rJohn Smith\r", "John Smith", "John"},
      {"/l", " Lead\r", " Lead", ""},
      {"/L", "Solo\r", "Solo", "Solo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    SetUp();
    testing_support::FakeClock fresh;
    clock = fresh;
    // No drop file and a type that is no keyword: a local logon reads neither.
    std::filesystem::remove(scratch.Dir() / "door.sys");
    WriteConfig({"NOSUCH", "", "B", "S", "2400"});
    testing_support::FakeKeyboard keyboard;
    testing_support::ScopedFakeKeyboard installed_keyboard(keyboard);
    keyboard.Type(c.typed);
    const Outcome outcome = Run({ConfigPath(), c.param});
    EXPECT_EQ(outcome.exit_code, 99);
    EXPECT_EQ(doorkit::Session.UserName, c.user_name);
    EXPECT_EQ(doorkit::Session.FirstName, c.first_name);
    EXPECT_EQ(doorkit::Session.DropPath, "") << "left as read";
    EXPECT_EQ(doorkit::Session.LockedBaud, 2400);
    // The locked speed of 2400 is stored but not used as the line speed, since a local logon has
    // no line.
    EXPECT_EQ(doorkit::Session.BaudRate, 0);
    EXPECT_EQ(doorkit::Session.ComPort, 0);
    EXPECT_EQ(doorkit::Session.TimeLimit, 60);
    EXPECT_EQ(outcome.beeps, 0);
    // No typed key may be left over, which shows that the prompt ended at the right Enter.
    EXPECT_TRUE(keyboard.Empty());
  }
}

// A keyboard that notes the screen rows just before it hands out its last key.
class SnapshotKeyboard : public testing_support::FakeKeyboard {
 public:
  // Takes the key first, so Empty() turns true on the last one, and copies the rows before the
  // door acts on it. For "\rAl\r" that is the moment when "Al" is on the screen but not yet
  // confirmed.
  uint8_t ReadKey() override {
    const uint8_t key = FakeKeyboard::ReadKey();
    if (Empty() && rows.empty()) {
      for (int row = 1; row <= 4; ++row) rows.push_back(Trimmed(platform::screen::LocalScreen().RowText(row)));
    }
    return key;
  }
  std::vector<std::string> rows;
};

TEST_F(DoorInitTest, LocalLogonNoteAndRepeatedPrompt) {
  WriteConfig({"GAP", "", "B", "S", "0"});
  SnapshotKeyboard keyboard;
  testing_support::ScopedFakeKeyboard installed_keyboard(keyboard);
  keyboard.Type("\rAl\r");
  const Outcome outcome = Run({ConfigPath(), "/L"});
  EXPECT_EQ(outcome.exit_code, 99);
  ASSERT_EQ(keyboard.rows.size(), 4u);
  EXPECT_EQ(keyboard.rows[0], kSquare + " Local Logon");
  EXPECT_EQ(keyboard.rows[1], kSquare + " Please enter your name:");
  // The empty first answer moved the cursor down, so the second prompt stands on the next row and
  // the first stays visible above it.
  EXPECT_EQ(keyboard.rows[2], kSquare + " Please enter your name: Al");
  EXPECT_EQ(outcome.beeps, 0);
}

// The door's terminal is the sysop's only after /L or with MINVAULT_SYSOP_CONSOLE=1; a
// drop file that calls the session local then serves the caller on standard input and
// output (here a memory line stands on COM1 in its place).
TEST_F(DoorInitTest, WhoIsTheSysop) {
  struct Case {
    const char* name;
    const char* com_line;  // DOOR.SYS line 1
    const char* speed;     // DOOR.SYS line 2
    bool setting;
    bool local_logon;
    int16_t port;
    int32_t baud;
    bool sysops_terminal;
  };
  // COM1 at 38400 is the result wherever the caller is served on standard input and output. Port 0
  // with speed 0 marks a local session. The sysop flag follows the setting or /L, not the port: a
  // remote caller on COM2 can have it either way.
  const Case cases[] = {
      {"local drop file: the caller on stdio", "COM0:", "0", false, false, 1, 38400, false},
      {"speed 0 on a COM port: the caller on stdio", "COM2:", "0", false, false, 1, 38400, false},
      {"local drop file, the sysop's console: local", "COM0:", "0", true, false, 0, 0, true},
      {"remote caller: the terminal is nobody's console", "COM2:", "2400", false, false, 2, 2400, false},
      {"remote caller, the sysop's console", "COM2:", "2400", true, false, 2, 2400, true},
      {"local logon", "COM0:", "0", false, true, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // SetUp has just set the variable, so the cases without the setting must take it away again.
    if (!c.setting) unsetenv("MINVAULT_SYSOP_CONSOLE");
    testing_support::FakeClock fresh;
    clock = fresh;
    std::vector<std::string> drop = LocalDoorSys();
    drop[0] = c.com_line;
    drop[1] = c.speed;
    scratch.WriteLines("door.sys", drop);
    WriteConfig(GoodConfig());
    // Memory lines stand in for both ports, so opening COM1 or COM2 touches neither a real device
    // nor the test's own input and output.
    testing_support::SerialMemoryLine com1(1);
    testing_support::SerialMemoryLine com2(2);
    testing_support::FakeKeyboard keyboard;
    testing_support::ScopedFakeKeyboard installed_keyboard(keyboard);
    // The name is there for the /L case, which would otherwise wait at its prompt.
    keyboard.Type("Sam\r");
    std::vector<std::string> args = {ConfigPath()};
    if (c.local_logon) args.push_back("/L");
    door_argv = args;
    door_argv.insert(door_argv.begin(), "minvault");
    std::vector<char*> argv;
    for (std::string& arg : door_argv) argv.push_back(arg.data());
    ::testing::internal::CaptureStderr();
    doorkit::DoorInit(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(doorkit::Session.ComPort, c.port);
    EXPECT_EQ(doorkit::Session.BaudRate, c.baud);
    EXPECT_EQ(host::console::TerminalIsSysops(), c.sysops_terminal);
    EXPECT_EQ(host::lines::StdioLineInUse(), c.port == 1) << "stdio stands behind COM1";
    // The exit procedures run while the memory lines and keyboard still exist, and before the
    // capture ends so that their output stays out of the test log.
    platform::RunExitProcs();
    ::testing::internal::GetCapturedStderr();
    TearDown();
  }
}

// Bytes above 127 pass unchanged: 0xE4 stays 0xE4 and does not become the capital of some code
// page.
TEST(DoorInitHelpers, UpperStrChangesOnlyAsciiLetters) {
  EXPECT_EQ(platform::text::UpperStr("gap"), "GAP");
  EXPECT_EQ(platform::text::UpperStr("/l"), "/L");
  EXPECT_EQ(platform::text::UpperStr("Vorlan 2\xE4z"), "VORLAN 2\xE4Z");
  EXPECT_EQ(platform::text::UpperStr(""), "");
}

// A name alone is not enough, as the file must open for reading and writing. An empty name is
// refused as well.
TEST(DoorInitHelpers, FileExistsNeedsANameAndReadWriteAccess) {
  testing_support::DropScratch scratch;
  scratch.WriteBytes("here.txt", "x");
  const std::string here = (scratch.Dir() / "here.txt").string();
  EXPECT_TRUE(doorkit::FileExists(here));
  EXPECT_FALSE(doorkit::FileExists(""));
  EXPECT_FALSE(doorkit::FileExists((scratch.Dir() / "absent.txt").string()));
  std::filesystem::permissions(scratch.Dir() / "here.txt", std::filesystem::perms::owner_read);
  // Root may write to a file whatever its permission bits say, so the read-only check means
  // something only for other users.
  if (geteuid() != 0) {
    EXPECT_FALSE(doorkit::FileExists(here)) << "read-only counts as missing";
  }
}

}  // namespace
