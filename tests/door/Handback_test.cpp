// The hand-back forms: their setting, the texts they write, and the real transactions
// played against a small fake of each host's read-back rule, so that what the host
// gives or takes always equals what the bank took or gave, and a host that cannot
// take time back never gets a deposit.
#include "door/Handback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "door/Bank.h"
#include "door/DoorState.h"
#include "door/NodeTime.h"
#include "door/handback/DoorSysForm.h"
#include "door/handback/ModUserForm.h"
#include "door/handback/ResultForm.h"
#include "door/Transactions.h"
#include "doorkit/Session.h"
#include "support/door/DoorTestBed.h"

namespace {

using door::handback::DoorSysBalance;
using door::handback::DoorSysWithBalance;
using door::handback::ModUserText;
using door::handback::ParseHandbackForms;
using door::handback::ResultText;
using door_test::ReadBytes;
using door_test::RunToHalt;
using door_test::WordAt;
using door_test::WriteBytes;
using door_test::WriteText;

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// A 52-line DOOR.SYS with the minute balance on line 42 and a mark on every line.
std::string DoorSys52(const std::string& balance) {
  std::string text;
  for (int line = 1; line <= 52; ++line) text += (line == 42 ? balance : "L" + std::to_string(line)) + "\r\n";
  return text;
}

TEST(HandbackForms, SettingsAreParsedOrNamedAsErrors) {
  struct Case {
    std::optional<std::string_view> setting;
    bool ok;
    std::string names;
  } cases[] = {
      {std::nullopt, true, "doorstmp"},
      {"", true, "doorstmp"},
      {"moduser", true, "moduser"},
      {" result , doorstmp ", true, "doorstmp,result"},
      {"doorsys,moduser", true, "moduser,doorsys"},
      {"none", true, "none"},
      {"wwiv", true, "wwiv"},
      {"doors.tmp", false, ""},
      {"moduser,", false, ""},
      {"none,doorstmp", false, ""},
      {"MODUSER", false, ""},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto forms = ParseHandbackForms(c.setting, error);
    const std::string shown(c.setting.value_or("(unset)"));
    SCOPED_TRACE(shown);
    ASSERT_EQ(forms.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(forms->Names(), c.names);
    } else {
      EXPECT_NE(error.find("MINVAULT_HANDBACK"), std::string::npos) << shown << ": " << error;
    }
  }
}

// Every row of the form table is named by its own name, once, and listed among the
// known forms of the message for an unknown one.
TEST(HandbackForms, EveryTableRowIsNamedByItsName) {
  std::string unknown_error;
  ASSERT_FALSE(ParseHandbackForms("no-such-form", unknown_error));
  std::vector<std::string> names;
  for (const door::handback::FormFactory make : door::handback::FormTable()) {
    const std::string name(make()->Name());
    SCOPED_TRACE(name);
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 0);
    names.push_back(name);
    std::string error;
    const auto forms = ParseHandbackForms(name, error);
    ASSERT_TRUE(forms) << error;
    EXPECT_EQ(forms->Names(), name);
    EXPECT_NE(unknown_error.find(name), std::string::npos) << unknown_error;
  }
}

TEST(HandbackForms, DoorSysLine42IsReadAsDigitsAndRewrittenAlone) {
  EXPECT_EQ(DoorSysBalance(DoorSys52("17")), 17);
  EXPECT_EQ(DoorSysBalance(DoorSys52("-3")), std::nullopt);
  EXPECT_EQ(DoorSysBalance(DoorSys52("")), std::nullopt);
  EXPECT_EQ(DoorSysBalance("1\r\n2\r\n"), std::nullopt) << "a 38-line DOOR.SYS has no balance";

  // Mixed line ends and a Ctrl-Z after line 52 stay byte for byte.
  std::string original = DoorSys52("17") + "\x1a";
  original.replace(original.find("L3\r\n"), 4, "L3\n");
  const std::optional<std::string> rewritten = DoorSysWithBalance(original, 25);
  ASSERT_TRUE(rewritten);
  std::string expected = original;
  expected.replace(expected.find("\r\n17\r\n"), 6, "\r\n25\r\n");
  EXPECT_EQ(*rewritten, expected);
  EXPECT_EQ(DoorSysBalance(*DoorSysWithBalance(original, -4)), 0) << "never below 0";
}

TEST(HandbackForms, ModUserAndResultTexts) {
  EXPECT_EQ(ModUserText(-7), "0\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n-7\r\n");
  EXPECT_EQ(ResultText(12, 40, true), "net=12\nleft=40\nlogoff=1\n");
}

// Each row of the table of hosts: what the host does with the files after the door.
struct FakeHost {
  bool reads_doorstmp = false;
  bool reads_moduser = false;  // ignored when the program's drop file is DOOR.SYS
  bool reads_doorsys = false;
  bool reads_result = false;   // the script: exact both ways
};

class HandbackTest : public door_test::DoorTestBed {
 protected:
  void Prepare(const char* forms, int16_t stored, int16_t node_time, int16_t time_limit, int32_t minute_balance,
               bool node_file = true) {
    std::filesystem::create_directory("node1");
    std::filesystem::create_directory("drop");
    door::NodePath = "node1\\";
    doorkit::Session.DropPath = "drop\\";
    if (node_file) {
      std::vector<uint8_t> node(42, 0x11);
      node[0] = static_cast<uint8_t>(static_cast<uint16_t>(node_time) & 0xFF);
      node[1] = static_cast<uint8_t>(static_cast<uint16_t>(node_time) >> 8);
      node[32] = 0;
      WriteBytes(NodeFile(), node);
    }
    door_sys_ = DoorSys52(std::to_string(minute_balance));
    WriteText(scratch_ / "drop" / "DOOR.SYS", door_sys_);
    minute_balance_ = minute_balance;
    std::string error;
    door::Handback = *ParseHandbackForms(forms, error);
    doorkit::Session.TimeLimit = time_limit;
    if (node_file) {
      door::ReadNodeTime();
    } else {
      door::StartNodeTimeFromDropFile();
    }
    door::StartHandback(node_file);
    MakeBank(stored);
    door::MaxStore = 100;
    node_time_ = node_time;
  }

  std::filesystem::path NodeFile() const { return scratch_ / "node1" / "doors.tmp"; }
  std::filesystem::path Drop(const char* name) const { return scratch_ / "drop" / name; }

  // The minutes the host adds to the caller (negative: takes) when the door ends,
  // by its read-back rule; a DOOR.SYS program's MODUSER.DAT is not read.
  int32_t HostGives(const FakeHost& host) {
    int32_t given = 0;
    if (host.reads_doorstmp) given += WordAt(ReadBytes(NodeFile()), 0) - node_time_;
    if (host.reads_moduser && !host.reads_doorsys && std::filesystem::exists(Drop("MODUSER.DAT"))) {
      const std::vector<std::string> lines = Lines(ReadAll(Drop("MODUSER.DAT")));
      EXPECT_GE(lines.size(), 9u);
      EXPECT_EQ(lines[0], "0");
      for (int i = 1; i < 8; ++i) EXPECT_EQ(lines[i], "") << "line " << i + 1;
      const int32_t line9 = std::stoi(lines[8]);
      // Added whole; taken only out of the minute balance, never below 0.
      given += line9 >= 0 ? line9 : -std::min(-line9, minute_balance_);
    }
    if (host.reads_doorsys) {
      const std::string line42 = Lines(ReadAll(Drop("DOOR.SYS"))).at(41);
      const bool digits = !line42.empty() && std::all_of(line42.begin(), line42.end(), ::isdigit);
      if (digits) given += std::stoi(line42) - minute_balance_;
      std::string others = ReadAll(Drop("DOOR.SYS"));
      others.replace(others.find("\r\n" + line42 + "\r\n"), line42.size() + 4, "\r\n?\r\n");
      std::string was = door_sys_;
      was.replace(was.find("\r\n" + std::to_string(minute_balance_) + "\r\n"),
                  std::to_string(minute_balance_).size() + 4, "\r\n?\r\n");
      EXPECT_EQ(others, was) << "every line but 42 stays as written";
    }
    if (host.reads_result && std::filesystem::exists(Drop("minvault.res"))) {
      const std::vector<std::string> lines = Lines(ReadAll(Drop("minvault.res")));
      EXPECT_EQ(lines.size(), 3u);
      given += std::stoi(lines.at(0).substr(lines.at(0).find('=') + 1));
    }
    return given;
  }

  std::string door_sys_;
  int32_t minute_balance_ = 0;
  int16_t node_time_ = 0;
};

// Withdraw 10, then deposit 12 and 4 where the host can take them back: after the
// call, the host gives exactly what the bank lost, for every form and host. A deposit
// over the host's limit is refused in the dialog and cancelled with an empty entry; a
// host that can take nothing back refuses at the menu.
TEST_F(HandbackTest, WhatTheHostGivesIsWhatTheBankGave) {
  struct Case {
    const char* forms;
    FakeHost host;
    int32_t minute_balance;
    const char* first_deposit;
    const char* second_deposit;
    int16_t bank_after;  // from 30
  } cases[] = {
      {"doorstmp", {.reads_doorstmp = true}, 0, "12\r", "4\r", 36},
      {"moduser", {.reads_moduser = true}, 0, "", "", 20},
      {"moduser", {.reads_moduser = true}, 50, "", "", 20},
      {"doorsys", {.reads_doorsys = true}, 0, "12\r\r", "4\r", 24},
      {"doorsys", {.reads_doorsys = true}, 5, "12\r", "4\r\r", 32},
      {"moduser,doorsys", {.reads_moduser = true, .reads_doorsys = true}, 2, "12\r", "", 32},
      {"result", {.reads_result = true}, 0, "12\r", "4\r", 36},
      {"doorstmp,moduser,result", {.reads_result = true}, 0, "12\r", "4\r", 36},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.forms) + " with a minute balance of " + std::to_string(c.minute_balance));
    TearDown();
    SetUp();
    Prepare(c.forms, 30, 40, 50, c.minute_balance);
    keyboard.Type("10\r");
    door::RequestWithdrawal();
    keyboard.Type(c.first_deposit);
    EXPECT_EQ(RunToHalt([] { door::RequestDeposit(); }), std::nullopt);
    keyboard.Type(c.second_deposit);
    EXPECT_EQ(RunToHalt([] { door::RequestDeposit(); }), std::nullopt);
    EXPECT_TRUE(keyboard.Empty());
    EXPECT_EQ(StoredOnDisk(), c.bank_after);
    const int32_t bank_gave = 30 - StoredOnDisk();
    EXPECT_EQ(HostGives(c.host), bank_gave);
    EXPECT_EQ(doorkit::Session.TimeLimit, 50 + bank_gave);
  }
}

TEST_F(HandbackTest, RefusalsNameTheReason) {
  Prepare("moduser", 30, 40, 50, 0);
  door::RequestDeposit();
  ASSERT_EQ(clock.delays.size(), 1u);
  EXPECT_EQ(clock.delays[0].screen.AttrOf("Sorry, this BBS cannot take time back, so nothing can be deposited!"),
            0x0C);

  Prepare("doorsys", 30, 40, 50, 0);
  clock.delays.clear();
  door::RequestDeposit();
  ASSERT_EQ(clock.delays.size(), 1u);
  EXPECT_EQ(clock.delays[0].screen.AttrOf("Sorry, this BBS takes time back only from your minute balance, and it "
                                          "is empty!"),
            0x0C);
}

TEST_F(HandbackTest, NoneRefusesBothWaysAndWritesNothing) {
  Prepare("none", 30, 40, 50, 9);
  const auto node_before = ReadBytes(NodeFile());
  door::RequestWithdrawal();
  door::RequestDeposit();
  ASSERT_EQ(clock.delays.size(), 2u);
  EXPECT_TRUE(clock.delays[0].screen.Shows("Sorry, this BBS cannot add time to your call, so nothing can be withdrawn!"));
  EXPECT_TRUE(clock.delays[1].screen.Shows("Sorry, this BBS cannot take time back, so nothing can be deposited!"));
  EXPECT_EQ(StoredOnDisk(), 30);
  EXPECT_EQ(ReadBytes(NodeFile()), node_before);
  EXPECT_EQ(ReadAll(Drop("DOOR.SYS")), door_sys_);
  EXPECT_FALSE(std::filesystem::exists(Drop("MODUSER.DAT")));
  EXPECT_FALSE(std::filesystem::exists(Drop("minvault.res")));
  EXPECT_EQ(doorkit::Session.TimeLimit, 50);
}

// The dialog names the host's limit when that is the smaller one.
TEST_F(HandbackTest, DoorSysDepositAboveTheMinuteBalanceNamesTheBalance) {
  Prepare("doorsys", 30, 40, 50, 7);
  keyboard.Type("8\r7\r");
  door::RequestDeposit();
  EXPECT_TRUE(keyboard.screens.at(0).Shows("You can store up to 7 of your 50 remaining minutes into the bank"));
  ASSERT_EQ(clock.delays.size(), 1u);
  EXPECT_EQ(clock.delays[0].screen.AttrOf("Sorry, this BBS can only take back 7 minutes, your minute balance"), 0x0A);
  EXPECT_EQ(StoredOnDisk(), 37);
  EXPECT_EQ(Lines(ReadAll(Drop("DOOR.SYS"))).at(41), "0");
}

// A deposit past the room names the limit that set it: the caller's time, or the
// sysop's maximum.
TEST_F(HandbackTest, DepositRefusalsNameTheCallersTimeOrTheSysopsCap) {
  struct Case {
    const char* what;
    int16_t stored;
    int16_t time_limit;
    const char* typed;
    const char* refusal;
  };
  const Case cases[] = {
      {"the caller's time", 30, 20, "25\r\r", "Sorry, you only have 20 minutes of your time to store"},
      {"the sysop's cap", 90, 50, "25\r\r", "Sorry, your sysop only allows a maximum of 100 minutes in the timebank"},
  };
  for (const Case& c : cases) {
    Prepare("doorstmp", c.stored, 60, c.time_limit, 0);
    clock.delays.clear();
    keyboard.Type(c.typed);
    door::RequestDeposit();
    ASSERT_EQ(clock.delays.size(), 1u) << c.what;
    EXPECT_TRUE(clock.delays[0].screen.Shows(c.refusal)) << c.what;
    EXPECT_EQ(StoredOnDisk(), c.stored) << c.what;
  }
}

// Without doors.tmp the door starts from the drop file's minutes and writes no
// doors.tmp; the result file carries the whole call and the log-off request.
TEST_F(HandbackTest, WithoutDoorsTmpTheResultFileCarriesTheCall) {
  Prepare("doorstmp,result", 30, 0, 20, 0, false);
  keyboard.Type("5\r");
  door::RequestWithdrawal();
  EXPECT_EQ(ReadAll(Drop("minvault.res")), "net=5\nleft=25\nlogoff=0\n");
  keyboard.Type("25\r");
  EXPECT_EQ(RunToHalt([] { door::RequestDeposit(); }), 0) << "all the time deposited ends the door";
  EXPECT_EQ(ReadAll(Drop("minvault.res")), "net=-20\nleft=0\nlogoff=1\n");
  EXPECT_FALSE(std::filesystem::exists(NodeFile()));
  EXPECT_EQ(StoredOnDisk(), 50);
}

// A hand-back file that cannot be written puts everything back before the door ends.
TEST_F(HandbackTest, AFailedHandbackWriteUndoesTheMove) {
  Prepare("doorstmp,moduser", 30, 40, 50, 0);
  std::filesystem::create_directory(Drop("MODUSER.DAT"));  // a directory cannot be replaced by a file
  const auto node_before = ReadBytes(NodeFile());
  keyboard.Type("10\r");
  EXPECT_EQ(RunToHalt([] { door::RequestWithdrawal(); }), 0);
  EXPECT_TRUE(door_test::FindOnScreen("Error writing to file: MODUSER.DAT").has_value());
  EXPECT_EQ(StoredOnDisk(), 30);
  EXPECT_EQ(ReadBytes(NodeFile()), node_before);
  EXPECT_EQ(doorkit::Session.TimeLimit, 50);
}

}  // namespace
