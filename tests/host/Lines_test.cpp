// Host lines behind the UART, driven through the serial driver: a telnet socket and a
// pseudo-terminal standing for a serial device; and the per-port line settings.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "doorkit/Serial.h"
#include "doorkit/Session.h"
#include "host/Interpreter.h"
#include "host/lines/DeviceSpeed.h"
#include "host/lines/HostLines.h"
#include "host/WaitSet.h"
#include "host/lines/LineRegistry.h"
#include "host/lines/StreamLine.h"
#include "platform/clock/Clock.h"
#include "platform/pc/Machine.h"
#include "support/doorkit/LineWaits.h"
#include "support/platform/ScratchDir.h"

namespace {

using namespace std::chrono_literals;
using platform::pc::LineKind;
using host::lines::ParseLineSetting;
using testing_support::ReadAtLeast;
using testing_support::ReceiveRing;
using testing_support::WaitUntil;

// Drives COM1 through the serial driver while the test plays the remote side on the other end of a
// socket pair, a pseudo-terminal or a TCP connection. A test installs a line factory first and
// then calls ComOpen. What ComSendString sends is read from the test's descriptor, and what the
// test writes there turns up in the receive ring, with a filter between the two. Closing the
// test's end is the hang-up, which shows as lost carrier. The remaining tests check the parsing of
// settings and the termios conversion without opening a port.
constexpr char IAC = static_cast<char>(TELNET_IAC);
// The casts let these values stand in braced std::string lists and compare equal to received
// chars. As an int, 255 would not match the same byte held in a signed char.
constexpr char WILL = static_cast<char>(TELNET_WILL);
constexpr char DO = static_cast<char>(TELNET_DO);
constexpr char OPT_ECHO = static_cast<char>(TELNET_TELOPT_ECHO);
constexpr char SGA = static_cast<char>(TELNET_TELOPT_SGA);

// One write has to take everything; a short write counts as a failure and is not continued. The
// assertion ends only this helper, not the calling test.
void WriteAll(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

class LineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (doorkit::ComPortOpen()) doorkit::ComClose();
    platform::pc::ResetBoard();
    doorkit::Session.IrqOverride = 0;
  }
  void TearDown() override {
    if (doorkit::ComPortOpen()) doorkit::ComClose();
    platform::pc::ResetBoard();
    host::lines::ClearLineOverride(1);
  }
  void UseLine(host::lines::LineFactory factory) {
    host::lines::SetLineOverride(1, std::move(factory));
  }
  // COM1 on the door's end of a connected socket, speaking telnet.
  void UseSocketLine(int door) {
    UseLine([door](platform::pc::Uart& uart) {
      std::string error;
      auto line = host::lines::OpenSocketLine(door, uart, error);
      EXPECT_NE(line, nullptr) << error;
      return line;
    });
  }
  // COM1 open on a telnet socket whose door end takes little at a time (a small send
  // buffer), its option offers read; the caller's end, or -1.
  int OpenSlowSocketLine() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return -1;
    const int small = 4096;
    if (setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small) != 0) return -1;
    UseSocketLine(pair[0]);
    doorkit::ComOpen(1);
    if (ReadAtLeast(pair[1], 6).size() != 6u) return -1;  // the option offers
    return pair[1];
  }
  // COM1 on the serial device at path.
  void UseDeviceLine(const std::string& path) {
    UseLine([path](platform::pc::Uart& uart) {
      std::string error;
      auto line = host::lines::OpenDeviceLine(path, uart, error);
      EXPECT_NE(line, nullptr) << error;
      return line;
    });
  }
};

TEST_F(LineTest, TelnetSocketCarriesDataBothWaysWithoutTheProtocol) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const int caller = pair[1];
  UseSocketLine(pair[0]);
  doorkit::ComOpen(1);
  doorkit::ComSetParams(38400, 8, 0, 1);
  EXPECT_EQ(ReadAtLeast(caller, 6), std::string({IAC, WILL, OPT_ECHO, IAC, WILL, SGA}));
  EXPECT_TRUE(doorkit::CarrierPresent());

  WriteAll(caller, std::string({'h', 'i', IAC, DO}));
  WriteAll(caller, std::string({OPT_ECHO, '!', '\r', '\0'}));
  EXPECT_EQ(ReceiveRing(4), "hi!\r");

  doorkit::ComSendString(std::string({'o', IAC, 'k'}));
  EXPECT_EQ(ReadAtLeast(caller, 4), std::string({'o', IAC, IAC, 'k'}));

  close(caller);
  EXPECT_TRUE(WaitUntil([] { return !doorkit::CarrierPresent(); })) << "hang-up is loss of carrier";
  doorkit::ComSendString("after");  // drops without stalling
}

// The door's bytes go straight to the socket while it keeps up and queue behind what
// is waiting when it does not; the caller reads slowly with a small buffer, so the
// line switches between the two many times. Every byte arrives once, in order, with
// each IAC doubled once.
TEST_F(LineTest, OutputStaysInOrderWhenTheCallerFallsBehind) {
  const int caller = OpenSlowSocketLine();
  ASSERT_GE(caller, 0);

  std::string sent;
  std::string expected;
  for (int i = 0; i < 40000; ++i) {
    const char byte = static_cast<char>((i * 7) % 256);
    sent.push_back(byte);
    expected.push_back(byte);
    if (byte == IAC) expected.push_back(IAC);
  }
  std::string got;
  std::atomic<bool> read_all{false};
  std::thread reader([&] {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (got.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
      pollfd pfd{caller, POLLIN, 0};
      if (poll(&pfd, 1, 50) <= 0) continue;
      char buffer[97];  // small reads: the door's side fills now and then
      const ssize_t n = read(caller, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
      if (got.size() % 5 == 0) std::this_thread::sleep_for(100us);
    }
    read_all.store(true);
  });
  doorkit::ComSendString(sent);
  // The door waits, as it does for the caller's next key: the rest goes out meanwhile.
  WaitUntil([&] { return read_all.load(); }, 30s);
  reader.join();
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "the bytes arrived reordered, lost or encoded twice";
  close(caller);
}

// A socket endpoint that counts the writes the line makes.
class CountingEndpoint : public host::lines::LineEndpoint {
 public:
  // The counter belongs to the test and is atomic, so it can be read while the line is at work.
  CountingEndpoint(int fd, std::atomic<int>& writes) : fd_(fd), writes_(writes) {}
  // The endpoint owns the descriptor, which is why the test closes only the caller's end.
  ~CountingEndpoint() override { close(fd_); }
  int InputFd() const override { return fd_; }
  int OutputFd() const override { return fd_; }
  // A full socket is no failure: it returns true with written at 0, and the bytes remain the
  // line's to send again. False means a real error. MSG_NOSIGNAL turns a write to a closed peer
  // into such an error instead of a SIGPIPE that would end the process. Refused attempts are
  // counted too.
  bool Write(const char* data, size_t size, size_t& written) override {
    ++writes_;
    const ssize_t n = send(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    written = n > 0 ? static_cast<size_t>(n) : 0;
    return n >= 0 || errno == EAGAIN;
  }
  // Holds because Write passes MSG_DONTWAIT on every send.
  bool WritesWithoutBlocking() const override { return true; }

 private:
  int fd_;
  std::atomic<int>& writes_;
};

// What the driver sends leaves in batches, not byte by byte, and every wait of the
// program hands the rest to the host first: the caller has the prompt the moment the
// program goes to sleep on the answer.
TEST_F(LineTest, OutputLeavesInBatchesAndEveryWaitFlushesIt) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const int caller = pair[1];
  std::atomic<int> writes{0};
  UseLine([&writes, door = pair[0]](platform::pc::Uart& uart) {
    return std::make_unique<host::lines::StreamLine>(
        uart, std::make_unique<CountingEndpoint>(door, writes),
        std::make_unique<host::lines::PassThroughFilter>());
  });
  doorkit::ComOpen(1);

  doorkit::ComSendString("Prompt: ");
  host::RunBeforeWait();
  char got[64];
  EXPECT_EQ(recv(caller, got, sizeof got, MSG_DONTWAIT), 8) << "flushed when the program waits";

  std::string screen;
  for (int i = 0; i < 20000; ++i) screen.push_back(static_cast<char>('0' + i % 75));
  const int before = writes.load();
  for (size_t at = 0; at < screen.size(); at += 255)
    doorkit::ComSendString(std::string_view(screen).substr(at, 255));
  host::WaitForActivity(0);
  EXPECT_EQ(ReadAtLeast(caller, screen.size()), screen);
  EXPECT_LT(writes.load() - before, 20) << "20000 bytes in 4 KiB batches";
  close(caller);
}

// A caller who floods the line with option requests and never reads: the replies
// fill the line's bounded queue, then the line stops reading, so the caller's own
// window fills instead of the program's memory growing.
TEST_F(LineTest, CallerWhoNeverReadsIsNoLongerReadOnceRepliesFillTheQueue) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const int caller = pair[1];
  UseSocketLine(pair[0]);
  doorkit::ComOpen(1);
  std::string flood;
  for (int i = 0; i < 4096; ++i) flood += std::string({IAC, DO, static_cast<char>(40 + i % 60)});
  constexpr size_t kGiveUp = 64u << 20;
  size_t accepted = 0;
  auto last_progress = std::chrono::steady_clock::now();
  while (accepted < kGiveUp && std::chrono::steady_clock::now() - last_progress < 300ms) {
    const ssize_t n = send(caller, flood.data(), flood.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      accepted += static_cast<size_t>(n);
      last_progress = std::chrono::steady_clock::now();
    } else {
      platform::clock::GetClock().Idle(20);  // the door's side reads what it takes meanwhile
    }
  }
  EXPECT_LT(accepted, 8u << 20) << "the line kept reading what the caller sent";
  EXPECT_TRUE(doorkit::CarrierPresent()) << "the caller is held, not dropped";
  close(caller);
}

TEST_F(LineTest, BytesTheCallerSentBeforeHangingUpStillArrive) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  UseLine([door = pair[0]](platform::pc::Uart& uart) {
    std::string error;
    return host::lines::OpenSocketLine(door, uart, error);
  });
  std::string typed;
  for (int i = 0; i < 600; ++i) typed.push_back(static_cast<char>('a' + i % 26));
  WriteAll(pair[1], typed);
  close(pair[1]);
  doorkit::ComOpen(1);
  EXPECT_EQ(ReceiveRing(typed.size()), typed);
  EXPECT_TRUE(WaitUntil([] { return !doorkit::CarrierPresent(); }));
}

// The line is served in every sleep of the program, a delay as much as an idle wait:
// what the caller types during a pause reaches the ring, and output the caller could
// not take at once leaves during it, with no further wait of the program's.
TEST_F(LineTest, TheLineIsServedWhileTheProgramDelays) {
  const int caller = OpenSlowSocketLine();
  ASSERT_GE(caller, 0);
  const std::string screen(12000, 'x');
  doorkit::ComSendString(screen);
  WriteAll(caller, "key");
  std::string got;
  std::thread reader([&] {
    char buffer[512];
    ssize_t n = 0;
    while (got.size() < screen.size() && (n = read(caller, buffer, sizeof buffer)) > 0) {
      got.append(buffer, static_cast<size_t>(n));
    }
  });
  for (int i = 0; i < 1000 && !(got.size() == screen.size() && doorkit::ComCharReady()); ++i) {
    platform::clock::GetClock().Delay(10);
  }
  EXPECT_TRUE(doorkit::ComCharReady()) << "typed during the delay";
  close(caller);  // ends the reader, should the output not have come
  reader.join();
  EXPECT_EQ(got.size(), screen.size());
}

// While the sysop's interpreter runs (Alt-D), the caller has what was sent before it
// started: the interpreter waits until the caller has seen the text (the caller's side
// then types a key and makes a file), bounded at ten seconds.
TEST_F(LineTest, TheLineIsServedWhileTheSysopsInterpreterRuns) {
  testing_support::ScratchDir scratch;
  const std::string seen = scratch.Path("seen");
  const std::string script = scratch.Path("interpreter.sh");
  testing_support::ScratchDir::Write(
      script, "#!/bin/sh\ni=0\nwhile [ ! -e '" + seen + "' ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const int caller = pair[1];
  UseSocketLine(pair[0]);
  doorkit::ComOpen(1);
  ASSERT_EQ(ReadAtLeast(caller, 6).size(), 6u);  // the option offers
  doorkit::ComSendString("Your sysop has dropped to DOS");
  std::atomic<bool> seen_while_running{false};
  std::thread caller_side([&] {
    std::string got;
    char buffer[64];
    pollfd pfd{caller, POLLIN, 0};
    while (got.find("DOS") == std::string::npos && poll(&pfd, 1, 10000) > 0) {
      const ssize_t n = read(caller, buffer, sizeof buffer);
      if (n <= 0) return;
      got.append(buffer, static_cast<size_t>(n));
    }
    if (got.find("DOS") == std::string::npos) return;
    WriteAll(caller, "k");
    seen_while_running.store(true);
    testing_support::ScratchDir::Write(seen, "");
  });
  platform::dos::InterpreterRun run;
  run.path = script;
  EXPECT_TRUE(host::RunInterpreterAndWait(run));
  caller_side.join();
  EXPECT_TRUE(seen_while_running.load()) << "the text reached the caller only after the interpreter";
  EXPECT_EQ(ReceiveRing(1), "k") << "typed meanwhile";
  close(caller);
}

TEST_F(LineTest, PseudoTerminalIsARawSerialDeviceWhoseHangupDropsCarrier) {
  int master = -1;
  int slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  close(slave);
  UseDeviceLine(name);
  doorkit::ComOpen(1);
  doorkit::ComSetParams(19200, 7, 1, 2);
  EXPECT_TRUE(doorkit::CarrierPresent());
  termios settings;
  ASSERT_EQ(tcgetattr(master, &settings), 0);
  EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B19200));
  EXPECT_FALSE(settings.c_lflag & (ICANON | ECHO)) << "raw";

  WriteAll(master, "ab\r\x03\n");
  EXPECT_EQ(ReceiveRing(5), "ab\r\x03\n");
  doorkit::ComSendString("out\r\n");
  EXPECT_EQ(ReadAtLeast(master, 5), "out\r\n") << "no echo, no output processing";

  close(master);
  EXPECT_TRUE(WaitUntil([] { return !doorkit::CarrierPresent(); }));
}

TEST_F(LineTest, ConnectLineReachesAWaitingBbsAndSpeaksTelnet) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof where;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&where), &length), 0);
  UseLine([port = ntohs(where.sin_port)](platform::pc::Uart& uart) {
    std::string error;
    auto line = host::lines::OpenConnectLine("127.0.0.1", port, uart, error);
    EXPECT_NE(line, nullptr) << error;
    return line;
  });
  doorkit::ComOpen(1);
  const int bbs = accept(listener, nullptr, nullptr);
  ASSERT_GE(bbs, 0);
  EXPECT_EQ(ReadAtLeast(bbs, 6), std::string({IAC, WILL, OPT_ECHO, IAC, WILL, SGA}));
  WriteAll(bbs, "go\r\n");
  EXPECT_EQ(ReceiveRing(3), "go\r");
  close(bbs);
  close(listener);
  EXPECT_TRUE(WaitUntil([] { return !doorkit::CarrierPresent(); }));
}

TEST_F(LineTest, UnopenableDeviceIsADeadLine) {
  UseLine([](platform::pc::Uart& uart) {
    std::string error;
    auto line = host::lines::OpenDeviceLine("/nonexistent/ttyS9", uart, error);
    EXPECT_EQ(line, nullptr);
    EXPECT_NE(error.find("/nonexistent/ttyS9"), std::string::npos) << error;
    return host::lines::MakeDeadLine(uart);
  });
  doorkit::ComOpen(1);
  EXPECT_FALSE(doorkit::CarrierPresent());
  doorkit::ComSendString("nobody");  // CTS high: nothing waits
}

TEST(LineFormatTest, LineControlBecomesTermiosSettings) {
  struct Case {
    uint8_t lcr;
    tcflag_t size;
    bool two_stop, parity, odd;
  };
  const Case cases[] = {
      {0x03, CS8, false, false, false}, {0x1A, CS7, false, true, false},
      {0x0F, CS8, true, true, true},    {0x00, CS5, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lcr));
    termios settings{};
    settings.c_cflag = CS8 | PARENB | PARODD | CSTOPB;
    host::lines::ApplyLineFormat(settings, c.lcr);
    EXPECT_EQ(settings.c_cflag & CSIZE, c.size);
    EXPECT_EQ((settings.c_cflag & CSTOPB) != 0, c.two_stop);
    EXPECT_EQ((settings.c_cflag & PARENB) != 0, c.parity);
    if (c.parity) {
      EXPECT_EQ((settings.c_cflag & PARODD) != 0, c.odd);
    }
  }
}

// The device runs at the speed the divisor gives, standard or not; a divisor of 0 (a
// speed above 115200) leaves the device as it was.
TEST_F(LineTest, DeviceRunsAtTheExactSpeedOfTheDivisor) {
  struct Case {
    int32_t drop_file_speed;
    uint32_t device_speed;
  };
  const Case cases[] = {
      {7200, 7200},   {12000, 12800}, {14400, 14400}, {21600, 23040}, {28800, 28800},
      {110, 110},     {150, 150},     {2400, 2400},   {19200, 19200}, {115200, 115200},
      {230400, 4800}, {460800, 4800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drop_file_speed);
    int master = -1;
    int slave = -1;
    char name[256];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    termios before;
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    cfsetospeed(&before, B4800);
    cfsetispeed(&before, B4800);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &before), 0);
    close(slave);
    UseDeviceLine(name);
    doorkit::ComOpen(1);
    doorkit::ComSetParams(c.drop_file_speed, 8, 0, 1);
    EXPECT_EQ(host::lines::DeviceSpeed(master), c.device_speed);
    termios settings;
    ASSERT_EQ(tcgetattr(master, &settings), 0);
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8)) << "the format is set either way";
    doorkit::ComClose();
    platform::pc::ResetBoard();
    close(master);
  }
}

// A listen setting without an address binds to loopback, so reaching it from other machines takes
// an explicit address. Ports run from 1 to 65535, which rules out 0 and 70000. A connect setting
// needs a host as well as a port, so both "connect:2300" and "connect::2300" fail.
TEST(LineSettingTest, SettingsParse) {
  struct Case {
    const char* text;
    bool valid;
    LineKind kind;
    // The two last columns serve several kinds. In an invalid row they and the kind are only
    // filler, as the loop moves on before reading them.
    std::string path_or_address;
    int fd_or_port;
  };
  const Case cases[] = {
      {"/dev/ttyUSB0", true, LineKind::Device, "/dev/ttyUSB0", 0},
      {"socket:7", true, LineKind::Socket, "", 7},
      {"socket:", false, LineKind::Device, "", 0},
      {"socket:x7", false, LineKind::Device, "", 0},
      {"listen:2323", true, LineKind::Listen, "127.0.0.1", 2323},
      {"listen:0.0.0.0:23", true, LineKind::Listen, "0.0.0.0", 23},
      {"listen:70000", false, LineKind::Device, "", 0},
      {"listen:0", false, LineKind::Device, "", 0},
      {"connect:bbs.example:2300", true, LineKind::Connect, "bbs.example", 2300},
      {"connect:2300", false, LineKind::Device, "", 0},
      {"connect::2300", false, LineKind::Device, "", 0},
      {"stdio", true, LineKind::Stdio, "", 0},
      {"", false, LineKind::Device, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto setting = ParseLineSetting(c.text);
    ASSERT_EQ(setting.has_value(), c.valid);
    if (!setting) continue;
    EXPECT_EQ(setting->kind, c.kind);
    // Compares only the fields that the kind uses; a socket has no path and stdio has neither path
    // nor port.
    switch (c.kind) {
      case LineKind::Device: EXPECT_EQ(setting->path, c.path_or_address); break;
      case LineKind::Socket: EXPECT_EQ(setting->fd, c.fd_or_port); break;
      case LineKind::Listen:
      case LineKind::Connect:
        EXPECT_EQ(setting->address, c.path_or_address);
        EXPECT_EQ(setting->tcp_port, c.fd_or_port);
        break;
      case LineKind::Stdio: break;
    }
  }
}

TEST(LineSettingTest, DefaultIsTheLinuxNameOfThePortAndStdioIsSeen) {
  unsetenv("MINVAULT_COM3");
  auto setting = host::lines::LineSettingForPort(3);
  ASSERT_TRUE(setting);
  EXPECT_EQ(setting->path, "/dev/ttyS2");
  EXPECT_FALSE(host::lines::StdioLineInUse());
  setenv("MINVAULT_COM3", "stdio", 1);
  EXPECT_TRUE(host::lines::StdioLineInUse());
  unsetenv("MINVAULT_COM3");
}

}  // namespace
