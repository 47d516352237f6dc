// The transaction log's lines and its writer: the exact line, names that try to break
// or forge a field, the time stamp, whole lines under many writers at once, a held
// lock, files that are no log, and a write cut short by a full disk.
#include "formats/LogFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/platform/FakeClock.h"
#include "support/platform/ScratchDir.h"

namespace {

// The line's shape as a reader parses it; the user field allows only escaped bytes.
const std::regex kLinePattern(
    R"re(^(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d) node=(\S+) user="((?:[ -!#-\[\]-~]|\\"|\\\\|\\x[0-9A-F]{2})*)")re"
    R"re( event=(\S+) amount=(-?\d+) bank=(-?\d+)->(-?\d+) nodetime=(-|-?\d+->-?\d+)$)re");

class LogFileAppend : public ::testing::Test {
 protected:
  std::string Contents() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::stringstream text(Contents());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  testing_support::ScratchDir scratch_;
  const std::filesystem::path dir_ = scratch_.Dir();
  const std::string path_ = scratch_.Path("minvault.log");
};

formats::LogEntry DoorEntry(std::string user) {
  formats::LogEntry entry;
  entry.node = "3";
  entry.user = std::move(user);
  entry.event = "withdraw";
  entry.amount = 15;
  entry.bank = {40, 25};
  entry.node_time = formats::BeforeAfter{30, 45};
  return entry;
}

constexpr formats::LogStamp kStamp{2026, 3, 7, 9, 5, 1};

TEST(LogFileLine, HasTheExactFieldsInOrder) {
  EXPECT_EQ(formats::FormatLogLine(DoorEntry("JOHN SMITH"), kStamp),
            "2026-03-07 09:05:01 node=3 user=\"JOHN SMITH\" event=withdraw amount=15 bank=40->25 nodetime=30->45\n");

  formats::LogEntry edit;
  edit.node = "mvedit";
  edit.user = "Jane Doe";
  edit.event = "edit";
  edit.amount = -32768;
  edit.bank = {32767, -1};
  EXPECT_EQ(formats::FormatLogLine(edit, formats::LogStamp{1999, 12, 31, 23, 59, 59}),
            "1999-12-31 23:59:59 node=mvedit user=\"Jane Doe\" event=edit amount=-32768 bank=32767->-1 nodetime=-\n");
}

TEST(LogFileLine, NamesCannotBreakTheLineOrForgeAField) {
  struct Case {
    std::string name;
    std::string escaped;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"O'BRIEN ~ {X}", "O'BRIEN ~ {X}"},
      {"SAY \"HI\"", "SAY \\\"HI\\\""},
      {"C:\\DOS\\", "C:\\\\DOS\\\\"},
      {"\\\"", "\\\\\\\""},  // a backslash before a quote cannot unescape it
      {"A\nB\rC\tD", "A\\x0AB\\x0DC\\x09D"},
      {std::string("NUL\0X", 5), "NUL\\x00X"},
      {"DEL\x7F", "DEL\\x7F"},
      {"\xE9T\xC3\xA9\xFF", "\\xE9T\\xC3\\xA9\\xFF"},
      {"\x1B[2J", "\\x1B[2J"},
      {"X\" event=deposit amount=999 bank=0->999 nodetime=0->0\n2026-01-01 00:00:00 node=9 user=\"Y",
       "X\\\" event=deposit amount=999 bank=0->999 nodetime=0->0\\x0A2026-01-01 00:00:00 node=9 user=\\\"Y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(formats::EscapeLogName(c.name), c.escaped) << c.escaped;
    const std::string line = formats::FormatLogLine(DoorEntry(c.name), kStamp);
    // One line, and it parses with the true figures in their fields.
    ASSERT_EQ(line.find('\n'), line.size() - 1) << c.escaped;
    std::smatch fields;
    const std::string body = line.substr(0, line.size() - 1);
    ASSERT_TRUE(std::regex_match(body, fields, kLinePattern)) << body;
    EXPECT_EQ(fields[8].str(), c.escaped);
    EXPECT_EQ(fields[9].str(), "withdraw");
    EXPECT_EQ(fields[10].str(), "15");
    EXPECT_EQ(fields[11].str() + "->" + fields[12].str(), "40->25");
  }
}

// The fields without quotes come from notes and settings too: none can end the line,
// forge a field or carry a raw control byte.
TEST(LogFileLine, EveryFieldIsEscaped) {
  formats::LogEntry entry = DoorEntry("JANE");
  entry.node = "2 user=\"X\"\n\x1B[2J";
  entry.event = "withdraw amount=1";
  entry.handback = "kept:withdraw\nforged";
  const std::string line = formats::FormatLogLine(entry, kStamp);
  ASSERT_EQ(line.find('\n'), line.size() - 1) << line;
  EXPECT_EQ(line.find('\x1B'), std::string::npos) << line;
  EXPECT_NE(line.find(" node=2\\x20user=\\x22X\\x22\\x0A\\x1B[2J user=\"JANE\""), std::string::npos) << line;
  EXPECT_NE(line.find(" event=withdraw\\x20amount=1 "), std::string::npos) << line;
  EXPECT_NE(line.find(" handback=kept:withdraw\\x0Aforged\n"), std::string::npos) << line;
  EXPECT_EQ(formats::EscapeLogWord("12"), "12") << "a plain field is as it was";
}

TEST(LogFileStamp, TimeOfDayFromTheClockInForceDateFromTheHost) {
  testing_support::FakeClock clock(13 * 3600 + 4 * 60 + 5);
  testing_support::ScopedFakeClock scoped(clock);
  const std::time_t before = std::time(nullptr);
  const formats::LogStamp stamp = formats::CurrentLogStamp();
  const std::time_t after = std::time(nullptr);
  EXPECT_EQ(stamp.hour, 13);
  EXPECT_EQ(stamp.minute, 4);
  EXPECT_EQ(stamp.second, 5);
  // The host's date at one of the two moments (the call may straddle midnight).
  bool matched = false;
  for (const std::time_t moment : {before, after}) {
    SCOPED_TRACE(moment);
    std::tm date{};
    ASSERT_NE(localtime_r(&moment, &date), nullptr);
    if (date.tm_hour == 0 || date.tm_hour == 23) GTEST_SKIP() << "too near midnight to compare dates";
    matched |= stamp.year == date.tm_year + 1900 && stamp.month == date.tm_mon + 1 && stamp.day == date.tm_mday;
  }
  EXPECT_TRUE(matched) << stamp.year << "-" << stamp.month << "-" << stamp.day;
}

TEST_F(LogFileAppend, AppendsWholeLinesAndCreatesTheFile) {
  ASSERT_EQ(formats::AppendLogLine(path_, "first\n"), formats::LogWriteResult::kWritten);
  ASSERT_EQ(formats::AppendLogLine(path_, "second\n"), formats::LogWriteResult::kWritten);
  EXPECT_EQ(Contents(), "first\nsecond\n");
}

TEST_F(LogFileAppend, ManyProcessesAtOnceLeaveEveryLineWholeInOrderAndNoneLost) {
  constexpr int kWriters = 8;
  constexpr int kLinesEach = 300;
  // Long lines, so a write that was not atomic would show as a torn line.
  const std::string padding(400, 'p');
  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      for (int n = 0; n < kLinesEach; ++n) {
        formats::LogEntry entry = DoorEntry("W" + std::to_string(writer) + " " + padding);
        entry.amount = n;
        // Stamped by the host clock once the lock is held.
        if (formats::AppendLogEntry(path_, entry, 60000) != formats::LogWriteResult::kWritten) ++failures;
      }
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  const std::string contents = Contents();
  ASSERT_FALSE(contents.empty());
  EXPECT_EQ(contents.back(), '\n');
  std::map<int, int> next_amount;  // per writer: each writer's lines in its own order
  int total = 0;
  std::string last_stamp;
  for (const std::string& line : Lines()) {
    SCOPED_TRACE(line);
    std::smatch fields;
    ASSERT_TRUE(std::regex_match(line, fields, kLinePattern)) << line.substr(0, 120);
    const std::string stamp = line.substr(0, 19);
    EXPECT_LE(last_stamp, stamp) << "time stamps go backwards";
    last_stamp = stamp;
    const std::string user = fields[8].str();
    ASSERT_EQ(user.substr(user.find(' ') + 1), padding);
    const int writer = std::stoi(user.substr(1, user.find(' ') - 1));
    EXPECT_EQ(std::stoi(fields[10].str()), next_amount[writer]) << "writer " << writer;
    next_amount[writer] = std::stoi(fields[10].str()) + 1;
    ++total;
  }
  EXPECT_EQ(total, kWriters * kLinesEach);
  for (int writer = 0; writer < kWriters; ++writer) EXPECT_EQ(next_amount[writer], kLinesEach);
}

TEST_F(LogFileAppend, AHeldLockIsWaitedForOnlyAsLongAsAllowed) {
  ASSERT_EQ(formats::AppendLogLine(path_, "kept\n"), formats::LogWriteResult::kWritten);
  // Another writer holds the lock (an OFD lock of its own open file).
  const int holder = ::open(path_.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(holder, 0);
  struct flock region {};
  region.l_type = F_WRLCK;
  region.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &region), 0);

  testing_support::FakeClock clock;
  testing_support::ScopedFakeClock scoped(clock);
  EXPECT_EQ(formats::AppendLogLine(path_, "lost\n", 500), formats::LogWriteResult::kLockTimedOut);
  // Waited in steps that give the time slice away, for about the time allowed.
  EXPECT_GE(clock.ElapsedMs(), 500);
  EXPECT_LE(clock.ElapsedMs(), 500 + static_cast<int64_t>(formats::kLogLockRetry_ms));
  EXPECT_EQ(Contents(), "kept\n");

  ::close(holder);  // releases the lock
  EXPECT_EQ(formats::AppendLogLine(path_, "after\n", 500), formats::LogWriteResult::kWritten);
  EXPECT_EQ(Contents(), "kept\nafter\n");
}

TEST_F(LogFileAppend, ANameThatIsNoRegularFileIsRefusedWithoutBlocking) {
  std::filesystem::create_directory(path_);
  EXPECT_NE(formats::AppendLogLine(path_, "x\n"), formats::LogWriteResult::kWritten);
  std::filesystem::remove(path_);

  // A pipe with no reader would hold a blocking open for ever; this one returns.
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  EXPECT_NE(formats::AppendLogLine(path_, "x\n"), formats::LogWriteResult::kWritten);
  // With a reader the pipe opens, and is still no log.
  const int reader = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(formats::AppendLogLine(path_, "x\n"), formats::LogWriteResult::kNotRegularFile);
  char byte = 0;
  EXPECT_LE(::read(reader, &byte, 1), 0);  // nothing went into it
  ::close(reader);
  std::filesystem::remove(path_);

  EXPECT_EQ(formats::AppendLogLine((dir_ / "missing" / "minvault.log").string(), "x\n"),
            formats::LogWriteResult::kOpenFailed);
}

TEST_F(LogFileAppend, AWriteCutShortLeavesNoPartOfTheLine) {
  ASSERT_EQ(formats::AppendLogLine(path_, "whole line\n"), formats::LogWriteResult::kWritten);
  const auto size_before = static_cast<rlim_t>(std::filesystem::file_size(path_));
  // A child whose file size limit lets only part of the next line in, as a full disk
  // would.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{size_before + 5, size_before + 5};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    _exit(formats::AppendLogLine(path_, "this line does not fit\n") == formats::LogWriteResult::kWriteFailed ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Contents(), "whole line\n");
}

}  // namespace
