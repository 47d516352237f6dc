// DOOR32.SYS read from a scratch directory: the caller's fields, the connection it names
// (an inherited telnet socket, a COM port or serial device, standard input and output,
// or a local session) as the line behind a COM port, and the messages for a missing
// file, a file that does not read and a handle that cannot be the caller's line.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "doorkit/DoorInit.h"
#include "doorkit/DropFiles.h"
#include "doorkit/Session.h"
#include "host/lines/LineRegistry.h"
#include "support/doorkit/DropScratch.h"
#include "support/platform/ScopedEnv.h"

namespace {

namespace lines = host::lines;
using testing_support::DropFixtureLines;
using testing_support::DropScratch;
using testing_support::ReaderOutcome;
using testing_support::RunDropReader;
using testing_support::ScopedEnv;

using testing_support::ScopedEnv;

// The cast is needed because 254 does not fit a signed char. The byte is the same on either kind
// of char.
const char kSquare = static_cast<char>(254);

// A descriptor of the test's own, closed at the end.
class Fd {
 public:
  // A negative number means that nothing is held, so the result of a failed open can be wrapped
  // and the destructor leaves it alone.
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  // The source gives up its descriptor. Otherwise both objects would close the same number, and
  // the second close could hit a descriptor opened in between.
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

// Two ends of a connected stream socket: the door's and the caller's.
struct SocketPair {
  // The caller's end has to stay open as long as the door's end is tested, because the reader
  // refuses a socket with no caller connected. Keeping both in one object ties their lifetimes
  // together.
  Fd door, caller;
};
// If socketpair fails, the test is marked as failed and both members hold -1, which Fd ignores.
SocketPair ConnectedPair() {
  int fds[2] = {-1, -1};
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  return {Fd(fds[0]), Fd(fds[1])};
}

class DropDoor32 : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lines assigned to ports live in a table of the whole process. One left from an earlier test
    // would occupy COM1 and push the next socket to another port.
    lines::ClearAssignedLines();
  }
  void TearDown() override {
    lines::ClearAssignedLines();
  }

  // The sample file with some lines (numbered from 1) replaced, read.
  ReaderOutcome Read(const std::vector<std::pair<int, std::string>>& changes) {
    // Starts from the sample file each time, so changes from one call do not reach the next. A
    // line number outside the file makes at() throw, and a wrong number in a test cannot pass
    // unnoticed.
    std::vector<std::string> file_lines = DropFixtureLines("DOOR32.SYS");
    for (const auto& [number, text] : changes) file_lines.at(static_cast<size_t>(number - 1)) = text;
    scratch_.WriteLines("DOOR32.SYS", file_lines);
    return RunDropReader(doorkit::ReadDoor32Sys, scratch_.DropPath());
  }

  std::string Message(const std::string& text) const { return std::string(1, kSquare) + text; }
  std::string ReadErrorMessage() const {
    return Message(" ERROR reading from file: " + scratch_.MessageDir() + "DOOR32.SYS!");
  }

  DropScratch scratch_;
  // No sysop setting for any port, nor a sysop's console, unless a test makes one.
  ScopedEnv sysop_console_{"MINVAULT_SYSOP_CONSOLE", std::nullopt};
  // A port variable set in the environment of whoever runs the tests would count as the sysop's
  // choice and change the expected port, so all four start out absent.
  ScopedEnv com1_{"MINVAULT_COM1", std::nullopt};
  ScopedEnv com2_{"MINVAULT_COM2", std::nullopt};
  ScopedEnv com3_{"MINVAULT_COM3", std::nullopt};
  ScopedEnv com4_{"MINVAULT_COM4", std::nullopt};
};

// The exit code has a value only when the reader halted the program. The screen text is printed on
// failure because it holds the reader's message.
void ExpectReadOk(const ReaderOutcome& outcome) {
  EXPECT_FALSE(outcome.exit_code.has_value()) << "the reader ended the program:\n" << outcome.screen;
}

// An optional without a value does not equal 0, so a reader that returned normally fails here too.
// ASSERT_EQ leaves just this helper, and the calling test goes on. The last check wants the square
// as the very first character on the screen.
void ExpectHalted(const ReaderOutcome& outcome, const std::string& message) {
  ASSERT_EQ(outcome.exit_code, 0) << outcome.screen;
  EXPECT_NE(outcome.screen.find(message), std::string::npos) << "wanted: " << message << "\n" << outcome.screen;
  EXPECT_EQ(outcome.screen.find(kSquare), 0u) << outcome.screen;
}

TEST_F(DropDoor32, TelnetCallerOnAnInheritedSocketFillsTheSession) {
  const SocketPair pair = ConnectedPair();
  const ReaderOutcome outcome = Read({{2, std::to_string(pair.door.Get())}});
  ExpectReadOk(outcome);
  EXPECT_EQ(doorkit::Session.UserName, "JOHN SMITH");
  EXPECT_EQ(doorkit::Session.UserAlias, "JOHNNY");
  EXPECT_EQ(doorkit::Session.SecurityLevel, 50);
  EXPECT_EQ(doorkit::Session.TimeLimit, 40);
  EXPECT_TRUE(doorkit::Session.AnsiOn);
  EXPECT_EQ(doorkit::Session.NodeNumber, 3);
  EXPECT_EQ(doorkit::Session.BaudRate, 38400);
  EXPECT_EQ(doorkit::Session.ComPort, 1);
  const auto setting = lines::LineSettingForPort(1);
  ASSERT_TRUE(setting.has_value());
  EXPECT_EQ(setting->kind, platform::pc::LineKind::Socket);
  EXPECT_EQ(setting->fd, pair.door.Get());
  // Fields DOOR32.SYS does not carry keep their start values.
  EXPECT_EQ(doorkit::Session.UserCity, "");
  EXPECT_EQ(doorkit::Session.UserPhone, "");
  EXPECT_FALSE(doorkit::Session.ErrorCorrecting);
  EXPECT_EQ(doorkit::Session.BbsName, "");
}

// A speed of 0 or less is replaced by 38400, and a positive one is kept. The socket goes to the
// first port the sysop has not set, unless a variable already names this very socket, in which
// case that port is used.
TEST_F(DropDoor32, RemoteSpeedAndPortChoice) {
  const SocketPair pair = ConnectedPair();
  const std::string fd = std::to_string(pair.door.Get());
  const struct {
    const char* label;
    std::vector<std::pair<const char*, std::string>> env;
    std::string speed;
    int16_t port;
    int32_t baud;
    bool assigned;  // the socket was assigned to the port (not named by the sysop)
  } cases[] = {
      {"speed 0 runs as 38400", {}, "0", 1, 38400, true},
      {"a given speed stands", {}, "115200", 1, 115200, true},
      {"a negative speed is no speed", {}, "-5", 1, 38400, true},
      {"COM1 set by the sysop: the next free port", {{"MINVAULT_COM1", "/dev/ttyUSB0"}}, "0", 2, 38400, true},
      {"the sysop names this socket on COM3", {{"MINVAULT_COM3", "socket:" + fd}}, "0", 3, 38400, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The same socket is read again in each case, so the port it got last time has to be freed
    // first.
    lines::ClearAssignedLines();
    // The settings last until the end of the loop body, and their destructors then put the
    // environment back for the next case.
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const auto& [name, value] : c.env) env.push_back(std::make_unique<ScopedEnv>(name, value));
    const ReaderOutcome outcome = Read({{2, fd}, {3, c.speed}});
    ExpectReadOk(outcome);
    EXPECT_EQ(doorkit::Session.ComPort, c.port);
    EXPECT_EQ(doorkit::Session.BaudRate, c.baud);
    const auto setting = lines::LineSettingForPort(c.port);
    ASSERT_TRUE(setting.has_value());
    EXPECT_EQ(setting->kind, platform::pc::LineKind::Socket);
    EXPECT_EQ(setting->fd, pair.door.Get());
    lines::ClearAssignedLines();
    // With the assigned lines cleared, just the sysop's variables can still configure a port. COM3
    // stays configured in the last case, while COM1 or COM2 in the others loses its line.
    EXPECT_EQ(lines::PortLineConfigured(c.port), !c.assigned);
  }
}

// None of the four variables names this socket, so there is neither a match nor a free port, and
// the reader halts without replacing a setting of the sysop.
TEST_F(DropDoor32, AllPortsSetLeavesNoPortForTheSocket) {
  const SocketPair pair = ConnectedPair();
  ScopedEnv com1("MINVAULT_COM1", "/dev/ttyUSB0");
  ScopedEnv com2("MINVAULT_COM2", "/dev/ttyUSB1");
  ScopedEnv com3("MINVAULT_COM3", "stdio");
  ScopedEnv com4("MINVAULT_COM4", "listen:2323");
  const ReaderOutcome outcome = Read({{2, std::to_string(pair.door.Get())}});
  ExpectHalted(outcome, Message(" ERROR: DOOR32.SYS caller has no free COM port (MINVAULT_COM1-4 are all set)!"));
}

// Each descriptor fails a different check: a plain file, a datagram socket, a stream socket
// without a peer, a closed number and a negative one. Each has its own wording in the message.
TEST_F(DropDoor32, TelnetHandleThatIsNoConnectedSocketIsRefused) {
  DropScratch other;
  other.WriteBytes("plain", "x");
  const Fd file(open((other.Dir() / "plain").c_str(), O_RDWR | O_CLOEXEC));
  const Fd datagram(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  const Fd unconnected(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int closed_fd = -1;
  {
    // The copy is closed at the end of this block, which leaves a number that was valid a moment
    // ago. It is made after the other descriptors, so none of those can have taken the same
    // number.
    const Fd soon_closed(dup(file.Get()));
    closed_fd = soon_closed.Get();
  }
  // A failed open or socket call would give -1 and test the "not an open descriptor" message in
  // place of the one meant for that case.
  ASSERT_GE(file.Get(), 0);
  ASSERT_GE(datagram.Get(), 0);
  ASSERT_GE(unconnected.Get(), 0);
  const struct {
    int fd;
    std::string problem;
  } cases[] = {
      {file.Get(), "is not a socket"},
      {datagram.Get(), "is not a stream socket"},
      {unconnected.Get(), "is a socket with no caller connected"},
      {closed_fd, "is not an open descriptor"},
      {-3, "is not an open descriptor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    const ReaderOutcome outcome = Read({{2, std::to_string(c.fd)}});
    ExpectHalted(outcome, Message(" ERROR: DOOR32.SYS handle " + std::to_string(c.fd) + " " + c.problem + "!"));
    EXPECT_FALSE(lines::PortLineConfigured(1)) << "a refused handle is no port's line";
  }
}

TEST_F(DropDoor32, SerialHandleIsAComPortNumberOrAnOpenDevice) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // From here the Fd objects own both ends and close them, also when a later ASSERT leaves the
  // test early. The plain int slave is still used below as a number.
  const Fd pty_master(master);
  const Fd pty_slave(slave);
  // With comm type 1 a small handle is read as a COM port number: handle 2 means COM2, and no
  // descriptor is attached to that port.
  for (const int port : {1, 2, 4}) {
    SCOPED_TRACE(port);
    const ReaderOutcome outcome = Read({{1, "1"}, {2, std::to_string(port)}, {3, "19200"}});
    ExpectReadOk(outcome);
    EXPECT_EQ(doorkit::Session.ComPort, port);
    EXPECT_EQ(doorkit::Session.BaudRate, 19200);
    EXPECT_FALSE(lines::PortLineConfigured(port)) << "a COM port by number keeps its own line setting";
  }

  // Here the handle is the descriptor of an open terminal device. It gets the first free port,
  // COM1, and speed 0 becomes 38400 as for a socket.
  const ReaderOutcome device = Read({{1, "1"}, {2, std::to_string(slave)}, {3, "0"}});
  ExpectReadOk(device);
  EXPECT_EQ(doorkit::Session.ComPort, 1);
  EXPECT_EQ(doorkit::Session.BaudRate, 38400);
  const auto setting = lines::LineSettingForPort(1);
  ASSERT_TRUE(setting.has_value());
  EXPECT_EQ(setting->kind, platform::pc::LineKind::Device);
  // The device came in already open, so the line is known by its descriptor and has no path.
  EXPECT_EQ(setting->path, "");
  EXPECT_EQ(setting->fd, slave);

  // COM1 still belongs to the terminal device from the step before and has to be free again for
  // the next read.
  lines::ClearAssignedLines();
  const SocketPair pair = ConnectedPair();
  const ReaderOutcome socket_as_device = Read({{1, "1"}, {2, std::to_string(pair.door.Get())}});
  ExpectHalted(socket_as_device,
               Message(" ERROR: DOOR32.SYS handle " + std::to_string(pair.door.Get()) + " is not a serial device!"));
}

// Comm type 0 is the caller on standard input and output whatever terminal that is
// (some BBS packages write it for remote callers); only the sysop's own setting makes
// it a local session, and a port set to stdio still names the caller's line then.
TEST_F(DropDoor32, CommTypeZeroIsTheCallerOnStdioUnlessTheSysopClaimsTheTerminal) {
  const struct {
    const char* label;
    std::optional<std::string> sysop_console;
    std::optional<std::string> com2;
    int16_t port;
    int32_t baud;
  } cases[] = {
      {"no setting: the caller on stdio at COM1", std::nullopt, std::nullopt, 1, 38400},
      {"a setting other than 1 claims nothing", "yes", std::nullopt, 1, 38400},
      {"the sysop's console: a local session", "1", std::nullopt, 0, 0},
      {"COM2 set to stdio names the caller's line", std::nullopt, "stdio", 2, 38400},
      {"COM2 set to stdio wins over the sysop's console", "1", "stdio", 2, 38400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    lines::ClearAssignedLines();
    // Set for this case and put back at the end of the loop body. A case with no value removes the
    // variable, which is how "no setting" is made.
    ScopedEnv console("MINVAULT_SYSOP_CONSOLE", c.sysop_console);
    ScopedEnv com2("MINVAULT_COM2", c.com2);
    // The handle 5 has no effect with comm type 0: the expected ports are 1, 2 or 0, depending on
    // the two variables.
    ExpectReadOk(Read({{1, "0"}, {2, "5"}, {3, "0"}}));
    EXPECT_EQ(doorkit::Session.ComPort, c.port);
    EXPECT_EQ(doorkit::Session.BaudRate, c.baud);
    EXPECT_EQ(lines::StdioLineInUse(), c.port != 0) << "the presenter must leave the terminal to the caller";
  }
}

// Comm type 2 with handle -1, as ENiGMA½ writes it: the BBS keeps the socket and relays
// the caller through the door's standard input and output. A remote caller in every
// case, the sysop's console setting or not.
TEST_F(DropDoor32, TelnetWithNoHandleIsTheCallerOnStdio) {
  // The setting that makes comm type 0 a local session must change nothing here, so both states
  // expect the same port, speed and kind of line.
  for (const std::optional<std::string>& console : {std::optional<std::string>(), std::optional<std::string>("1")}) {
    SCOPED_TRACE(console.value_or("no sysop console"));
    lines::ClearAssignedLines();
    ScopedEnv sysop("MINVAULT_SYSOP_CONSOLE", console);
    ExpectReadOk(Read({{1, "2"}, {2, "-1"}, {3, "115200"}}));
    EXPECT_EQ(doorkit::Session.ComPort, 1);
    EXPECT_EQ(doorkit::Session.BaudRate, 115200);
    const auto setting = lines::LineSettingForPort(1);
    ASSERT_TRUE(setting.has_value());
    EXPECT_EQ(setting->kind, platform::pc::LineKind::Stdio);
  }
}

TEST_F(DropDoor32, EmulationAndNumberFields) {
  const SocketPair pair = ConnectedPair();
  const std::string fd = std::to_string(pair.door.Get());
  // Types 1 to 4 switch ANSI on, and type 3 alone also reports RIP. Numbers outside 0 to 4 count
  // as plain text and are no error.
  const struct {
    std::string emulation;
    bool ansi_on;
    bool rip;
  } emulations[] = {{"0", false, false}, {"1", true, false}, {"2", true, false}, {"3", true, true},
                    {"4", true, false},  {"5", false, false}, {"-1", false, false}};
  for (const auto& e : emulations) {
    SCOPED_TRACE("emulation " + e.emulation);
    lines::ClearAssignedLines();
    ExpectReadOk(Read({{2, fd}, {10, e.emulation}}));
    EXPECT_EQ(doorkit::Session.AnsiOn, e.ansi_on);
    EXPECT_EQ(doorkit::Session.DropFileRip, e.rip);
  }
  lines::ClearAssignedLines();
  // Oversized fields are cut, not refused. The name keeps 255 of its 300 characters, and the
  // numbers keep their low 16 bits: 65538 gives 2 and 70000 gives 4464. The time limit of -1
  // passes through unchanged.
  ExpectReadOk(Read({{2, fd}, {6, std::string(300, 'N')}, {8, "65538"}, {9, "-1"}, {11, "70000"}}));
  EXPECT_EQ(doorkit::Session.UserName, std::string(255, 'N'));
  EXPECT_EQ(doorkit::Session.SecurityLevel, 2);
  EXPECT_EQ(doorkit::Session.TimeLimit, -1);
  EXPECT_EQ(doorkit::Session.NodeNumber, 4464);

  lines::ClearAssignedLines();
  ExpectReadOk(Read({{2, fd}, {6, ""}}));
  EXPECT_EQ(doorkit::Session.UserName, "JOHNNY") << "no real name: the alias names the caller";
  EXPECT_EQ(doorkit::Session.UserAlias, "JOHNNY");
}

TEST_F(DropDoor32, FileFaults) {
  {
    SCOPED_TRACE("unknown comm type");
    const ReaderOutcome outcome = Read({{1, "3"}});
    ExpectHalted(outcome, Message(" ERROR: DOOR32.SYS comm type 3 is not 0, 1 or 2!"));
  }
  // These are the lines read as numbers, and text on one of them must halt the reader and not
  // count as 0.
  for (const int number_line : {1, 2, 3, 8, 9, 10, 11}) {
    SCOPED_TRACE("text on number line " + std::to_string(number_line));
    const ReaderOutcome outcome = Read({{number_line, "Local"}});
    ExpectHalted(outcome, ReadErrorMessage());
    EXPECT_FALSE(lines::PortLineConfigured(1));
  }
  {
    SCOPED_TRACE("missing file");
    DropScratch empty;
    // Another type of drop file in the same directory must not be taken in place of the missing
    // one.
    empty.WriteBytes("DOOR.SYS", "x\r\n");
    const ReaderOutcome outcome = RunDropReader(doorkit::ReadDoor32Sys, empty.DropPath());
    ExpectHalted(outcome, Message(" ERROR: " + empty.MessageDir() + "DOOR32.SYS not found!"));
  }
}

TEST_F(DropDoor32, FileNameIsFoundInAnyLetterCase) {
  for (const char* on_disk : {"door32.sys", "Door32.Sys"}) {
    // Each spelling gets a directory of its own, so the file can be found under that one name and
    // no other.
    DropScratch scratch;
    std::vector<std::string> file_lines = DropFixtureLines("DOOR32.SYS");
    file_lines[0] = "0";  // a local session: no socket needed
    scratch.WriteLines(on_disk, file_lines);
    const ReaderOutcome outcome = RunDropReader(doorkit::ReadDoor32Sys, scratch.DropPath());
    ExpectReadOk(outcome);
    EXPECT_EQ(doorkit::Session.UserName, "JOHN SMITH") << on_disk;
  }
}

}  // namespace
