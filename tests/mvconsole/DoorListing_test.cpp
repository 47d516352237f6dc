// mvconsole's command line, its listing of the running doors, and the clean-up of
// sockets whose doors are gone, against a door's socket served in this process.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "mvconsole/Arguments.h"
#include "mvconsole/DoorSockets.h"
#include "platform/Halt.h"
#include "host/attach/ConsoleServer.h"
#include "host/WaitSet.h"
#include "support/host/AttachRuntimeDir.h"

namespace {

// Puts the program name first, so the caller's arguments start at argv[1]. The insert has to come
// before the pointers are taken, because it can move the strings. args is held by value, so the
// pointers last until ParseArguments returns.
mvconsole::Command Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "mvconsole");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  return mvconsole::ParseArguments(static_cast<int>(argv.size()), argv.data());
}

// A leading minus does not by itself make an option: -5 is a node, --bogus is an error. The lowest
// node accepted is -32768, and a number out of range is refused, not cut to fit.
TEST(MvconsoleArguments, NoArgumentListsANumberAttaches) {
  struct Case {
    std::vector<std::string> args;
    mvconsole::Action action;
    int node;
  } const cases[] = {
      {{}, mvconsole::Action::List, 0},
      {{"3"}, mvconsole::Action::Attach, 3},
      {{"0"}, mvconsole::Action::Attach, 0},
      {{"--help"}, mvconsole::Action::Help, 0},
      {{"-h"}, mvconsole::Action::Help, 0},
      {{"--version"}, mvconsole::Action::Version, 0},
      {{"--bogus"}, mvconsole::Action::Wrong, 0},
      {{"three"}, mvconsole::Action::Wrong, 0},
      {{"3x"}, mvconsole::Action::Wrong, 0},
      {{"-5"}, mvconsole::Action::Attach, -5},  // a drop file may give a negative node
      {{"-32768"}, mvconsole::Action::Attach, -32768},
      {{"-32769"}, mvconsole::Action::Wrong, 0},
      {{""}, mvconsole::Action::Wrong, 0},
      {{"99999"}, mvconsole::Action::Wrong, 0},
      {{"1", "2"}, mvconsole::Action::Wrong, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const mvconsole::Command command = Parse(c.args);
    const std::string shown = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(command.action, c.action) << shown;
    // The 0 in the rows that do not attach is a filler and is not compared.
    if (c.action == mvconsole::Action::Attach) {
      EXPECT_EQ(command.node, c.node) << shown;
    }
    if (c.action == mvconsole::Action::Wrong) {
      EXPECT_FALSE(command.error.empty()) << shown;
    }
  }
}

// The second door has no info, so its row names the process instead of a caller. Byte \x81 in the
// first name is cp437 for ü and has to come out as the UTF-8 pair C3 BC.
TEST(MvconsoleListing, ShowsNodeCallerAndMinutes) {
  std::vector<mvconsole::RunningDoor> doors(2);
  doors[0].socket.node = 1;
  doors[0].info = host::attach::DoorInfo{1, 100, 5, 55, "JANE \x81 CALLER"};
  doors[1].socket.node = 12;
  doors[1].socket.pid = 4711;
  EXPECT_EQ(mvconsole::FormatListing(doors),
            "Node  Caller                          Time on  Time left\n"
            "   1  JANE \xC3\xBC CALLER                         5         55\n"
            "  12  (process 4711 does not answer)\n");
  EXPECT_EQ(mvconsole::FormatListing({}), "No doors are running.\n");
}

// Makes a socket file without a listener: bind creates the file, and closing the descriptor does
// not unlink it.
void BindLeftBehind(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(fd);  // the file stays, nobody listens
}

host::attach::DoorInfo ListedInfo() { return {0, 0, 2, 40, "SOME CALLER"}; }

TEST(MvconsoleListing, FindsTheLiveDoorAndRemovesStaleSockets) {
  testing_support::AttachRuntimeDir runtime;
  host::attach::SetDoorInfoSource(ListedInfo);
  std::string problem;
  ASSERT_TRUE(host::attach::StartConsoleSocket(4, problem)) << problem;
  const std::string directory = runtime.SocketDir();
  // The child exits at once and waitpid reaps it, so its pid no longer names a process. Without
  // the wait it would linger as a zombie that still counts as existing.
  const pid_t finished = fork();
  if (finished == 0) _exit(0);
  ASSERT_EQ(waitpid(finished, nullptr, 0), finished);
  const std::string dead = directory + "/" + host::attach::SocketFileName(2, finished);
  // This pid is alive, so the process id in the name cannot give the socket away; it is stale
  // because nobody listens.
  const std::string unanswered = directory + "/" + host::attach::SocketFileName(3, getpid());
  BindLeftBehind(dead);
  BindLeftBehind(unanswered);

  std::vector<mvconsole::RunningDoor> found;
  std::atomic<bool> done = false;
  // FindDoors waits for the door's answer, which this same process must give, so it runs on a
  // second thread while the test's thread serves the socket.
  std::thread console([&] {
    found = mvconsole::FindDoors(directory, 10000);
    // Set before the wake-up, so that a loop woken by it finds the condition already met.
    done = true;
    host::WakeWaiter();
  });
  // The door's side runs here, as in the door's idle wait.
  while (!done) {
    host::attach::ConsoleRefresh();
    host::WaitForActivity(50);
  }
  // found belongs to the console thread until this join.
  console.join();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].socket.node, 4);
  ASSERT_TRUE(found[0].info.has_value());
  EXPECT_EQ(found[0].info->caller_name, "SOME CALLER");
  EXPECT_EQ(found[0].info->minutes_left, 40);
  struct stat attributes {};
  EXPECT_NE(lstat(dead.c_str(), &attributes), 0) << "a dead door's socket is removed";
  EXPECT_NE(lstat(unanswered.c_str(), &attributes), 0) << "a socket nobody listens on is removed";
  EXPECT_EQ(lstat(host::attach::ConsoleSocketPath().c_str(), &attributes), 0);
  host::attach::StopConsoleSocket();
  platform::ResetExitProcs();
}

}  // namespace
