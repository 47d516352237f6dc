// The caller's bank account name from the drop files real hosts wrote: by default the
// host's unique login name, the same from every drop file of one host, whatever the
// caller has made of their editable real name; MINVAULT_ACCOUNT_NAME=real names the
// real name instead, and a bad value is refused.
#include "doorkit/AccountName.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "doorkit/DropFiles.h"
#include "doorkit/Session.h"
#include "host/lines/LineRegistry.h"
#include "platform/dos/Setting.h"
#include "support/doorkit/DropScratch.h"
#include "support/platform/ScopedEnv.h"
#include "support/platform/ScratchDir.h"

namespace {

using testing_support::DropScratch;
using testing_support::RunDropReader;
using testing_support::ScopedEnv;

std::filesystem::path HostFixture(const std::string& host, const std::string& file) {
  return testing_support::DropFixtureDir().parent_path() / "hosts" / host / file;
}

std::vector<std::string> FileLines(const std::filesystem::path& path) {
  const std::string bytes = testing_support::ScratchDir::Read(path);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

class AccountNameTest : public ::testing::Test {
 protected:
  void SetUp() override { host::lines::ClearAssignedLines(); }
  void TearDown() override { host::lines::ClearAssignedLines(); }

  // The host's drop file as the reader of its BBS type finds it, with some lines
  // (numbered from 1) replaced; the account name it gives.
  std::optional<std::string> AccountFrom(const std::string& host, const std::string& file, void (*reader)(),
                                         const std::vector<std::pair<int, std::string>>& changes = {}) {
    std::vector<std::string> lines = FileLines(HostFixture(host, file));
    for (const auto& [number, text] : changes) lines.at(static_cast<std::size_t>(number - 1)) = text;
    DropScratch scratch;
    scratch.WriteLines(file, lines);
    host::lines::ClearAssignedLines();
    const testing_support::ReaderOutcome outcome = RunDropReader(reader, scratch.DropPath());
    if (outcome.exit_code) {
      ADD_FAILURE() << host << "/" << file << " was refused:\n" << outcome.screen;
      return std::nullopt;
    }
    return doorkit::AccountUserName();
  }

  // No line settings of whoever runs the tests: DOOR32.SYS names the caller's line.
  ScopedEnv com1_{"MINVAULT_COM1", std::nullopt};
  ScopedEnv com2_{"MINVAULT_COM2", std::nullopt};
  ScopedEnv console_{"MINVAULT_SYSOP_CONSOLE", std::nullopt};
};

bool Read(const std::optional<std::string>& value) {
  ScopedEnv setting("MINVAULT_ACCOUNT_NAME", value);
  std::string problem;
  return doorkit::ReadAccountNameSetting(problem);
}

TEST_F(AccountNameTest, EachHostsDropFilesGiveItsUniqueLoginName) {
  // Synchronet's DOOR32.SYS names its telnet socket (handle 13); comm type 0 here,
  // the connection is another test's business.
  const std::vector<std::pair<int, std::string>> stdio = {{1, "0"}, {2, "0"}};
  const struct {
    const char* host;
    const char* file;
    void (*reader)();
    std::vector<std::pair<int, std::string>> changes;
    const char* alias_account;
    const char* real_account;
  } cases[] = {
      {"synchronet3.22", "DOOR.SYS", doorkit::ReadDoorSys, {}, "Tester", "Tester"},
      {"synchronet3.22", "DOOR32.SYS", doorkit::ReadDoor32Sys, stdio, "Tester", "Test Caller"},
      {"wwiv5", "door.sys", doorkit::ReadDoorSys, {}, "TESTER", "Terry Tester"},
      {"wwiv5", "door32.sys", doorkit::ReadDoor32Sys, {}, "TESTER", "Terry Tester"},
      {"enigma", "DOOR32.SYS", doorkit::ReadDoor32Sys, {}, "Alice", "Alice Caller"},
      {"enigma", "DOOR.SYS", doorkit::ReadDoorSys, {}, "Direct", "Test Direct"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + "/" + c.file);
    ASSERT_TRUE(Read(std::nullopt));
    EXPECT_EQ(AccountFrom(c.host, c.file, c.reader, c.changes), c.alias_account);
    ASSERT_TRUE(Read("real"));
    EXPECT_EQ(AccountFrom(c.host, c.file, c.reader, c.changes), c.real_account);
  }
  ASSERT_TRUE(Read(std::nullopt));
}

// ENiGMA½ lets a caller set their real name to anyone's; the account stays theirs.
TEST_F(AccountNameTest, ACallerWhoTakesAnothersRealNameKeepsTheirOwnAccount) {
  ASSERT_TRUE(Read(std::nullopt));
  EXPECT_EQ(AccountFrom("enigma", "DOOR32.SYS", doorkit::ReadDoor32Sys, {{6, "Bobby"}}), "Alice");
  EXPECT_EQ(AccountFrom("enigma", "DOOR.SYS", doorkit::ReadDoorSys, {{10, "Alice Caller"}}), "Direct");
}

TEST_F(AccountNameTest, AnEmptyOrBlankFieldGivesTheOtherName) {
  ASSERT_TRUE(Read(std::nullopt));
  EXPECT_EQ(AccountFrom("synchronet3.22", "DOOR.SYS", doorkit::ReadDoorSys, {{36, ""}}), "Tester");
  EXPECT_EQ(AccountFrom("wwiv5", "door.sys", doorkit::ReadDoorSys, {{36, ""}}), "Terry Tester");
  EXPECT_EQ(AccountFrom("wwiv5", "door.sys", doorkit::ReadDoorSys, {{36, "   "}}), "Terry Tester")
      << "blanks name nobody";
  ASSERT_TRUE(Read("REAL"));
  EXPECT_EQ(AccountFrom("enigma", "DOOR32.SYS", doorkit::ReadDoor32Sys, {{6, ""}}), "Alice");
  ASSERT_TRUE(Read(std::nullopt));
}

// The node's configuration file may carry the setting, as every setting; the
// environment wins over it.
TEST_F(AccountNameTest, TheSettingStandsInTheConfigurationFile) {
  testing_support::ScratchDir dir;
  const std::string config = (dir.Dir() / "node1.cfg").string();
  testing_support::ScratchDir::Write(config, "GAP\r\n.\\\r\nBBS\r\nSysop\r\n0\r\nnode1\\\r\n30\r\n"
                                             "MINVAULT_ACCOUNT_NAME=real\r\n");
  std::string error;
  ASSERT_TRUE(platform::dos::LoadConfigSettings(config, error)) << error;
  std::string problem;
  {
    ScopedEnv unset("MINVAULT_ACCOUNT_NAME", std::nullopt);
    ASSERT_TRUE(doorkit::ReadAccountNameSetting(problem));
    EXPECT_EQ(AccountFrom("enigma", "DOOR32.SYS", doorkit::ReadDoor32Sys), "Alice Caller");
  }
  {
    ScopedEnv alias("MINVAULT_ACCOUNT_NAME", "alias");
    ASSERT_TRUE(doorkit::ReadAccountNameSetting(problem));
    EXPECT_EQ(AccountFrom("enigma", "DOOR32.SYS", doorkit::ReadDoor32Sys), "Alice");
  }
  platform::dos::ClearConfigSettings();
  ASSERT_TRUE(Read(std::nullopt));
}

TEST_F(AccountNameTest, SettingValues) {
  const struct {
    std::optional<std::string> value;
    std::optional<doorkit::AccountNameField> field;
  } cases[] = {
      {std::nullopt, doorkit::AccountNameField::kAlias},
      {"alias", doorkit::AccountNameField::kAlias},
      {"Alias", doorkit::AccountNameField::kAlias},
      {"real", doorkit::AccountNameField::kRealName},
      {"REAL", doorkit::AccountNameField::kRealName},
      {"", std::nullopt},
      {"realname", std::nullopt},
      {"alias ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(none)"));
    EXPECT_EQ(
        doorkit::ParseAccountNameField(c.value ? std::optional<std::string_view>(*c.value) : std::nullopt),
        c.field);
  }
  ScopedEnv setting("MINVAULT_ACCOUNT_NAME", "handle");
  std::string problem;
  EXPECT_FALSE(doorkit::ReadAccountNameSetting(problem));
  EXPECT_EQ(problem, " ERROR: MINVAULT_ACCOUNT_NAME is 'handle'; it must be alias or real!");
}

}  // namespace
