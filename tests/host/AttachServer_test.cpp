// The door's console socket in the process: the listing answer, one attached console
// with screen frames only on change, its keys in the local keyboard, a second attach
// refused, garbage and stalls that cost the door nothing, a peer of another user
// turned away, the console's shell, and the socket file's life.
#include "host/attach/ConsoleServer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Halt.h"
#include "host/attach/ConsoleDirectory.h"
#include "platform/bios/LocalKeyboard.h"
#include "platform/screen/TextWindow.h"
#include "host/WaitSet.h"
#include "platform/screen/ScreenBuffer.h"
#include "support/host/AttachRuntimeDir.h"
#include "support/platform/FakeClock.h"

namespace {

using host::attach::Frame;
using host::attach::FrameType;
using testing_support::FrameClient;

// Plays both ends of the console connection: the door's side moves when a test calls
// ConsoleRefresh, and FrameClient is the console at the other end. The helpers therefore alternate
// refreshing with receiving until a condition holds or a deadline passes. The fixture gives its
// tests a blank screen and a freshly opened socket, and closes the socket afterwards. The two
// tests at the end open theirs themselves, because they must prepare the directory first.
constexpr int kNode = 5;
// Only an upper limit: the waits end as soon as their condition holds, so a slow machine costs
// time and not a failure.
constexpr auto kPatience = std::chrono::seconds(20);

// Node and pid are left 0 on purpose: the listing test expects kNode and getpid(), so the socket
// has to fill them in.
host::attach::DoorInfo SampleInfo() { return {0, 0, 7, 53, "JANE CALLER"}; }

class AttachServer : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::bios::SetLocalKeyboard(nullptr);
    // The screen is shared by the whole process. Blanking it and homing the cursor makes text
    // written by a test start at cell 0, which the offsets below rely on.
    platform::screen::LocalScreen().Fill(' ', 0x07);
    platform::screen::Crt().Window(1, 1, 80, 25);
    platform::screen::Crt().GotoXY(1, 1);
    host::attach::SetDoorInfoSource(SampleInfo);
    std::string problem;
    // A fatal failure here makes gtest skip the test body, but TearDown still runs.
    ASSERT_TRUE(host::attach::StartConsoleSocket(kNode, problem)) << problem;
    path_ = host::attach::ConsoleSocketPath();
  }
  void TearDown() override {
    host::attach::StopConsoleSocket();
    platform::ResetExitProcs();
  }

  // Runs the door's refresh until the client has frames that satisfy done.
  std::vector<Frame> PumpUntil(FrameClient& client, const std::function<bool(const std::vector<Frame>&)>& done) {
    std::vector<Frame> frames;
    // Real time, so the limit also works in tests that install a fake clock.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // The condition is asked first with no frames at all, so it must cope with an empty vector. On
    // a timeout the frames so far are returned, and the caller has to check them.
    while (!done(frames) && std::chrono::steady_clock::now() < deadline) {
      host::attach::ConsoleRefresh();
      for (Frame& frame : client.Receive(10)) frames.push_back(std::move(frame));
    }
    return frames;
  }
  // One receive can bring several frames, so more than count may come back; callers check the
  // exact number.
  std::vector<Frame> PumpFrames(FrameClient& client, std::size_t count) {
    return PumpUntil(client, [count](const std::vector<Frame>& frames) { return frames.size() >= count; });
  }
  // Refreshes a few times and returns what came meanwhile (for what must not come).
  std::vector<Frame> PumpBriefly(FrameClient& client) {
    std::vector<Frame> frames;
    // There is no condition to wait for when nothing should come, so a fixed number of rounds
    // stands in for it.
    for (int pass = 0; pass < 5; ++pass) {
      host::attach::ConsoleRefresh();
      for (Frame& frame : client.Receive(10)) frames.push_back(std::move(frame));
    }
    return frames;
  }
  void Attach(FrameClient& client) {
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Request(FrameType::AttachRequest));
    // An accepted console gets the current screen at once, without waiting for a change. Taking
    // both frames here lets a test count from zero afterwards.
    const std::vector<Frame> frames = PumpFrames(client, 2);
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_EQ(frames[0].type, FrameType::Accepted);
    ASSERT_EQ(frames[1].type, FrameType::Screen);
    ASSERT_TRUE(host::attach::ConsoleAttached());
  }
  // Keeps the door working while waiting but reads nothing from a client; a condition that needs
  // the client's side must receive by itself.
  bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      host::attach::ConsoleRefresh();
      host::WaitForActivity(10);
    }
    return true;
  }

  // Built with the fixture, before SetUp, and destroyed after TearDown, so the directory is there
  // for as long as the socket is.
  testing_support::AttachRuntimeDir runtime_;
  std::string path_;
};

TEST_F(AttachServer, TheSocketIsPrivateAndNamedForNodeAndPid) {
  EXPECT_EQ(path_, runtime_.SocketDir() + "/node-5." + std::to_string(getpid()) + ".sock");
  struct stat attributes {};
  ASSERT_EQ(lstat(path_.c_str(), &attributes), 0);
  EXPECT_TRUE(S_ISSOCK(attributes.st_mode));
  EXPECT_EQ(attributes.st_mode & 0777, 0600u);
  // TearDown stops the socket again, so a second stop must do no harm.
  host::attach::StopConsoleSocket();
  EXPECT_NE(lstat(path_.c_str(), &attributes), 0) << "the socket goes with the door";
}

TEST_F(AttachServer, AListingQueryIsAnsweredAndClosed) {
  FrameClient client(path_);
  ASSERT_TRUE(client.Request(FrameType::InfoRequest));
  const std::vector<Frame> frames = PumpFrames(client, 1);
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_EQ(frames[0].type, FrameType::Info);
  const std::optional<host::attach::DoorInfo> info = host::attach::DecodeDoorInfo(frames[0].payload);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->node, kNode);
  EXPECT_EQ(info->pid, getpid());
  EXPECT_EQ(info->minutes_on, 7);
  EXPECT_EQ(info->minutes_left, 53);
  EXPECT_EQ(info->caller_name, "JANE CALLER");
  // An extra frame would be swallowed here; what counts is that the door ends the connection by
  // itself after its one answer.
  EXPECT_TRUE(WaitUntil([&] { return client.Receive(0).empty() && client.Closed(); }));
  EXPECT_FALSE(host::attach::ConsoleAttached()) << "a listing never attaches";
}

TEST_F(AttachServer, ScreensGoOutOnlyWhenTheyChanged) {
  platform::screen::Crt().Write("Choice: ");
  FrameClient client(path_);
  Attach(client);

  EXPECT_TRUE(PumpBriefly(client).empty()) << "nothing changed, nothing sent";
  // The contents stay equal, so a door that went by the touch alone would send a needless screen.
  platform::screen::LocalScreen().Touch();
  EXPECT_TRUE(PumpBriefly(client).empty()) << "touched but equal: nothing sent";

  // Each position takes a character and an attribute byte. The eight characters of the prompt fill
  // offsets 0 to 15, so the 2 lands at 16 with its attribute at 17, and the cursor moves on to
  // column 10.
  platform::screen::Crt().Write("2");
  const std::vector<Frame> frames = PumpFrames(client, 1);
  ASSERT_EQ(frames.size(), 1u);
  const std::optional<host::attach::ScreenFrame> screen = host::attach::DecodeScreen(frames[0].payload);
  ASSERT_TRUE(screen.has_value());
  EXPECT_EQ(screen->cells[0], 'C');
  EXPECT_EQ(screen->cells[16], '2');
  EXPECT_EQ(screen->cells[17], 0x07) << "attribute bytes travel with the characters";
  EXPECT_EQ(screen->cursor_col, 10);
  EXPECT_EQ(screen->cursor_row, 1);

  // No cell changes, so the cursor has to be part of the comparison.
  platform::screen::Crt().GotoXY(40, 12);
  const std::vector<Frame> moved = PumpFrames(client, 1);
  ASSERT_EQ(moved.size(), 1u) << "a cursor move alone is a change";
  EXPECT_EQ(host::attach::DecodeScreen(moved[0].payload)->cursor_row, 12);
}

TEST_F(AttachServer, ConsoleKeysArriveAsLocalKeysInOrder) {
  FrameClient client(path_);
  Attach(client);
  // Split for the same reason as in any hex escape before a b. The five bytes are a, an extended
  // key (0 and 41), b and a lone 0.
  ASSERT_TRUE(client.Send(FrameType::Keys, std::string("a\0\x41" "b\0", 5)));
  ASSERT_TRUE(WaitUntil([] { return platform::bios::LocalKeyPressed(); }));
  // The loop below does not refresh, so it relies on all the keys of a frame being queued
  // together. An extended key is read in two calls, first 0 and then the scan code.
  std::vector<int> keys;
  while (platform::bios::LocalKeyPressed()) keys.push_back(platform::bios::LocalReadKey());
  EXPECT_EQ(keys, (std::vector<int>{'a', 0, platform::bios::kScanF7, 'b'}))
      << "a 0 without its scan code is dropped";
  EXPECT_TRUE(host::attach::ConsoleTypedLastKey());
}

TEST_F(AttachServer, OneConsoleTypesAtATime) {
  FrameClient first(path_);
  Attach(first);
  FrameClient second(path_);
  // The connection itself succeeds; only the request to attach is refused, with a text the console
  // can show.
  ASSERT_TRUE(second.Request(FrameType::AttachRequest));
  const std::vector<Frame> answer = PumpFrames(second, 1);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].type, FrameType::Refused);
  EXPECT_EQ(answer[0].payload,
            "Node 5 already has a sysop console attached; only one console may type at a time.");
  EXPECT_TRUE(WaitUntil([&] { return second.Receive(0).empty() && second.Closed(); }));

  ASSERT_TRUE(first.Send(FrameType::Detach, {}));
  // Without this wait the third console could ask before the door has handled the detach, and be
  // refused.
  ASSERT_TRUE(WaitUntil([] { return !host::attach::ConsoleAttached(); }));
  FrameClient third(path_);
  Attach(third);
}

TEST_F(AttachServer, AnOldProtocolVersionIsRefusedWithAMessage) {
  FrameClient client(path_);
  // One byte is a valid payload length for a request, so the frame parses and the door can answer
  // with a reason instead of just dropping the line.
  ASSERT_TRUE(client.Send(FrameType::AttachRequest, std::string(1, '\x09')));
  const std::vector<Frame> answer = PumpFrames(client, 1);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].type, FrameType::Refused);
  EXPECT_FALSE(host::attach::ConsoleAttached());
}

TEST_F(AttachServer, GarbageOrACutFrameDropsOnlyThatConnection) {
  // An unknown type, a header cut after two of its three bytes, and a keys frame that announces
  // five bytes but brings two.
  const std::string junks[] = {std::string("\xEEjunk"), std::string("\x02\x01", 2),
                               std::string("\x03\x05\x00" "ab", 5)};
  for (const std::string& junk : junks) {
    SCOPED_TRACE(testing::PrintToString(junk));
    FrameClient console(path_);
    Attach(console);
    ASSERT_TRUE(console.SendRaw(junk));
    // For the two cut frames the end of the connection is the only sign that the rest will not
    // come.
    console.Close();
    ASSERT_TRUE(WaitUntil([] { return !host::attach::ConsoleAttached(); })) << junk;
    // The a and b of the last case did arrive, but keys count only once their frame is complete.
    EXPECT_FALSE(platform::bios::LocalKeyPressed()) << "no half key from a cut frame";
  }
  FrameClient silent(path_);
  ASSERT_TRUE(silent.SendRaw(std::string("\x01", 1)));  // a request cut in its header
  silent.Close();
  FrameClient lister(path_);
  ASSERT_TRUE(lister.Request(FrameType::InfoRequest));
  const std::vector<Frame> answer = PumpFrames(lister, 1);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].type, FrameType::Info) << "the door still answers";
}

TEST_F(AttachServer, AConsoleThatNeverReadsNeitherBlocksTheDoorNorGetsABacklog) {
  FrameClient console(path_);
  Attach(console);
  // Queued in full, 400 screens of 4003 bytes would come to about 1.6 million bytes.
  for (int change = 0; change < 400; ++change) {
    platform::screen::Crt().GotoXY(1, 1);
    platform::screen::Crt().Write(std::to_string(change) + "    ");
    host::attach::ConsoleRefresh();  // returns at once although nobody reads
  }
  ASSERT_TRUE(host::attach::ConsoleAttached());
  // Catching up, the console gets the newest screen.
  std::vector<Frame> frames = PumpUntil(console, [](const std::vector<Frame>& got) {
    // Offset 0 holds the first digit and offset 4 the third, so the last change, 399, shows 3 and
    // 9 there.
    return !got.empty() && host::attach::DecodeScreen(got.back().payload)->cells[0] == '3' &&
           host::attach::DecodeScreen(got.back().payload)->cells[4] == '9';
  });
  ASSERT_FALSE(frames.empty());
  // What stood in the socket and in the door's buffer when the console read again:
  // a screen or two behind the newest, never a replay of the screens in between.
  EXPECT_LE(frames.size(), 4u) << "screens that fell behind are skipped, not queued";
  const std::optional<host::attach::ScreenFrame> last = host::attach::DecodeScreen(frames.back().payload);
  // Six bytes are three characters with their attributes. The literal is split because the digit 9
  // would otherwise extend the hex escape.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(last->cells.data()), 6), std::string("3\x07" "9\x07" "9\x07", 6));
}

TEST_F(AttachServer, AConsoleStuckForTenSecondsIsDropped) {
  testing_support::FakeClock clock;
  // Installed before the console connects, so the door's times for this connection come from the
  // fake clock throughout.
  testing_support::ScopedFakeClock use_clock(clock);
  FrameClient console(path_);
  Attach(console);
  // Fill what the kernel holds for a console that never reads.
  for (int change = 0; change < 400; ++change) {
    platform::screen::Crt().GotoXY(1, 1);
    platform::screen::Crt().Write(std::to_string(change) + "    ");
    host::attach::ConsoleRefresh();
  }
  // The fake clock stood still during the loop, so the stall is 9 seconds old here and 11 after
  // the next advance, either side of the limit of ten.
  clock.Advance(9000);
  host::attach::ConsoleRefresh();
  EXPECT_TRUE(host::attach::ConsoleAttached()) << "slow is not yet stuck";
  clock.Advance(2000);
  host::attach::ConsoleRefresh();
  EXPECT_FALSE(host::attach::ConsoleAttached());
}

TEST_F(AttachServer, APeerThatNeverAsksIsClosedAfterFiveSeconds) {
  testing_support::FakeClock clock;
  testing_support::ScopedFakeClock use_clock(clock);
  FrameClient silent(path_);
  // Lets the door accept the connection at fake time 0, which starts its five seconds. The checks
  // then fall at 4 and 6 seconds.
  host::attach::ConsoleRefresh();
  clock.Advance(4000);
  host::attach::ConsoleRefresh();
  EXPECT_TRUE(silent.Receive(0).empty());
  EXPECT_FALSE(silent.Closed());
  clock.Advance(2000);
  host::attach::ConsoleRefresh();
  // The peer is closed without a message, since it never asked for anything.
  EXPECT_TRUE(silent.Receive(1000).empty());
  EXPECT_TRUE(silent.Closed());
}

TEST_F(AttachServer, TheShellRunsOnTheConsoleAndTheDoorWaitsForIt) {
  FrameClient console(path_);
  Attach(console);
  std::optional<host::attach::ShellRequest> asked;
  // RunShellOnConsole holds this thread until the console reports the shell done, so the console's
  // side needs a thread of its own.
  std::thread sysop([&] {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!asked && std::chrono::steady_clock::now() < deadline) {
      for (const Frame& frame : console.Receive(50)) {
        if (frame.type == FrameType::Shell) asked = host::attach::DecodeShellRequest(frame.payload);
      }
    }
    // Sent before ShellDone, so these keys reach the door while it is still waiting for the shell.
    console.Send(FrameType::Keys, "typed in the shell");
    console.Send(FrameType::ShellDone, {});
  });
  EXPECT_TRUE(host::attach::RunShellOnConsole("/bin/sh", "/srv/door"));
  // After the join asked may be read without a lock, since the other thread has finished writing
  // it.
  sysop.join();
  ASSERT_TRUE(asked.has_value());
  EXPECT_EQ(asked->interpreter, "/bin/sh");
  EXPECT_EQ(asked->directory, "/srv/door");
  // One more refresh gives any keys left in the connection the chance to turn up before the check.
  host::attach::ConsoleRefresh();
  EXPECT_FALSE(platform::bios::LocalKeyPressed()) << "what is typed in the shell is not the door's";
  EXPECT_TRUE(host::attach::ConsoleAttached());
}

TEST_F(AttachServer, WithoutAConsoleNoShellIsAskedFor) {
  // False tells the caller that no console took the shell.
  EXPECT_FALSE(host::attach::RunShellOnConsole("/bin/sh", "/"));
}

TEST_F(AttachServer, APeerOfAnotherUserIsTurnedAway) {
  if (geteuid() != 0) GTEST_SKIP() << "running a peer as another user needs root";
  // Open the way to the socket, so only the credential check stands in between.
  const std::string directory = path_.substr(0, path_.rfind('/'));
  // Cuts the path twice to reach the parent. 0711 lets other users pass through both directories
  // without listing them, and connecting needs write permission on the socket file.
  ASSERT_EQ(chmod(directory.substr(0, directory.rfind('/')).c_str(), 0711), 0);
  ASSERT_EQ(chmod(directory.c_str(), 0711), 0);
  ASSERT_EQ(chmod(path_.c_str(), 0666), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the root uid is given up, the process may no longer change it.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    FrameClient intruder(path_);
    if (!intruder.Connected()) _exit(2);
    intruder.Request(FrameType::AttachRequest);
    for (int pass = 0; pass < 200 && !intruder.Closed(); ++pass) {
      // Even a refusal counts as a failure, because another user is to get no frame at all.
      if (!intruder.Receive(50).empty()) _exit(1);
    }
    // _exit skips the exit handlers and destructors copied from the parent, which could otherwise
    // clean up things the parent still uses.
    _exit(intruder.Closed() ? 0 : 4);
  }
  int status = 0;
  // Waits without blocking, because the child's connection is only handled while this process
  // keeps refreshing.
  ASSERT_TRUE(WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not connect, 1: got an answer, 4: never closed";
  EXPECT_FALSE(host::attach::ConsoleAttached());
}

TEST(AttachServerStart, SocketsOfDeadDoorsAreRemovedAtStart) {
  testing_support::AttachRuntimeDir runtime;
  ASSERT_EQ(mkdir(runtime.SocketDir().c_str(), 0700), 0);
  const pid_t finished = fork();
  if (finished == 0) _exit(0);
  ASSERT_GT(finished, 0);
  // Until it is reaped, a finished child still holds its pid and would look alive.
  ASSERT_EQ(waitpid(finished, nullptr, 0), finished);
  const std::string dead = runtime.SocketDir() + "/" + host::attach::SocketFileName(2, finished);
  // The parent process is certain to be running, and its pid is not the one this test's own socket
  // carries.
  const std::string alive = runtime.SocketDir() + "/" + host::attach::SocketFileName(3, getppid());
  for (const std::string& path : {dead, alive}) {
    SCOPED_TRACE(path);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Nobody listens on either file now, so only the pid in the name can tell the dead door from
    // the live one.
    close(fd);
  }
  std::string problem;
  ASSERT_TRUE(host::attach::StartConsoleSocket(1, problem)) << problem;
  struct stat attributes {};
  EXPECT_NE(lstat(dead.c_str(), &attributes), 0) << "its door is gone";
  EXPECT_EQ(lstat(alive.c_str(), &attributes), 0) << "another live door's socket stays";
  host::attach::StopConsoleSocket();
  platform::ResetExitProcs();
}

TEST(AttachServerStart, AnUnsafeDirectoryMeansNoSocket) {
  testing_support::AttachRuntimeDir runtime;
  ASSERT_EQ(mkdir(runtime.SocketDir().c_str(), 0700), 0);
  // Set separately because mkdir applies the umask, which would usually take away the write bits
  // wanted here.
  ASSERT_EQ(chmod(runtime.SocketDir().c_str(), 0777), 0);
  std::string problem;
  EXPECT_FALSE(host::attach::StartConsoleSocket(1, problem));
  EXPECT_NE(problem.find("may be written by group or others"), std::string::npos) << problem;
  // After a failed start the door runs on without a console, so these calls must work with no
  // socket open.
  EXPECT_FALSE(host::attach::ConsoleSocketOffered());
  EXPECT_FALSE(host::attach::ConsoleKeyPending());
  host::attach::ConsoleRefresh();  // harmless without a socket
}

}  // namespace
