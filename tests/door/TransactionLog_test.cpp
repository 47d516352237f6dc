// The door's lines in minvault.log: transactions and refusals with figures that agree
// with minvault.dat and doors.tmp, the kit's forced ends through the session hook,
// fatal errors, and a log that cannot be written (the door goes on, only the sysop is
// told).
#include "door/TransactionLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include "door/Bank.h"
#include "door/DoorState.h"
#include "door/FatalError.h"
#include "door/NodeTime.h"
#include "door/Transactions.h"
#include "doorkit/KeyInput.h"
#include "doorkit/Serial.h"
#include "doorkit/Session.h"
#include "doorkit/SessionEvents.h"
#include "platform/bios/LocalKeyboard.h"
#include "support/door/DoorTestBed.h"
#include "support/doorkit/SerialMemoryLine.h"

namespace {

using door_test::BankRecordBytes;
using door_test::ReadBytes;
using door_test::RunToHalt;
using door_test::WordAt;
using door_test::WriteBytes;

// The line after its time stamp, which must be a local date and the clock's time.
const std::regex kStampedLine(R"re(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (.*)$)re");

class DoorLogTest : public door_test::DoorTestBed {
 protected:
  // The base is set up first and the log is attached to it afterwards. Node number 4 is the one
  // that Line() expects in the text.
  void SetUp() override {
    DoorTestBed::SetUp();
    doorkit::Session.NodeNumber = 4;
    door::EnableTransactionLog(true);
    doorkit::SetSessionEventHook(door::LogSessionEvent);
  }
  // The reverse of SetUp: the hook and the log are switched off before the base goes, so no event
  // can be logged while it is taken down. Both are global and would otherwise reach into the next
  // test.
  void TearDown() override {
    doorkit::SetSessionEventHook(nullptr);
    door::EnableTransactionLog(false);
    DoorTestBed::TearDown();
  }

  // The order counts: doors.tmp must exist before ReadNodeTime loads it into the door's record.
  // The time limit and the maximum are set last, so a test that wants other values must change
  // them after this call.
  void Prepare(int16_t stored, int16_t node_time, int16_t time_limit, int16_t max_store = 100) {
    // An existing directory is no error here, so the call may be repeated.
    std::filesystem::create_directory("node1");
    door::NodePath = "node1\\";
    std::vector<uint8_t> node(42, 0x5A);
    // The node time is stored low byte first: 300 is 0x012C and becomes 2C 01. The cast to
    // unsigned keeps the shift well defined for negative times.
    node[0] = static_cast<uint8_t>(static_cast<uint16_t>(node_time) & 0xFF);
    node[1] = static_cast<uint8_t>(static_cast<uint16_t>(node_time) >> 8);
    node[32] = 0;
    WriteBytes(scratch_ / "node1" / "doors.tmp", node);
    door::ReadNodeTime();
    MakeBank(stored);
    doorkit::Session.TimeLimit = time_limit;
    door::MaxStore = max_store;
  }

  // Taken from the file and not from the door's record, so a change made in memory alone is
  // noticed.
  int16_t NodeTimeOnDisk() const { return WordAt(ReadBytes(scratch_ / "node1" / "doors.tmp"), 0); }

  // The log's lines without their time stamps; each must carry one.
  std::vector<std::string> LogLines() const {
    // Binary mode shows the line ends as they were written. If there is no log the text stays
    // empty and so does the list.
    std::ifstream in(scratch_ / "minvault.log", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    // The last line must be complete too, or the next entry would be glued to it.
    EXPECT_TRUE(all.empty() || all.back() == '\n');
    std::vector<std::string> lines;
    std::stringstream rows(all);
    for (std::string line; std::getline(rows, line);) {
      std::smatch parts;
      EXPECT_TRUE(std::regex_match(line, parts, kStampedLine)) << line;
      // A line without a valid stamp is kept whole, so the comparison in the test shows it as
      // well.
      lines.push_back(parts.size() > 1 ? parts[1].str() : line);
    }
    return lines;
  }

  // Builds the expected text in the order in which the door writes its fields. Refusals and forced
  // ends pass amount 0 and equal figures before and after, since they move nothing.
  std::string Line(std::string_view event, int amount, int bank_before, int bank_after, int node_before,
                   int node_after) const {
    return "node=4 user=\"TEST CALLER\" event=" + std::string(event) + " amount=" + std::to_string(amount) +
           " bank=" + std::to_string(bank_before) + "->" + std::to_string(bank_after) +
           " nodetime=" + std::to_string(node_before) + "->" + std::to_string(node_after);
  }
};

// The amount moves between bank and node time with their sum unchanged: 20 and 60 become 15 and
// 65, then 27 and 53, each time 80 in total. The second line must start from the figures on which
// the first one ended.
TEST_F(DoorLogTest, WithdrawalAndDepositLinesAgreeWithTheFiles) {
  Prepare(20, 60, 50);
  keyboard.Type("5\r");
  ASSERT_EQ(RunToHalt([] { door::WithdrawTime(); }), std::nullopt);
  ASSERT_EQ(StoredOnDisk(), 15);
  ASSERT_EQ(NodeTimeOnDisk(), 65);
  keyboard.Type("12\r");
  ASSERT_EQ(RunToHalt([] { door::DepositTime(); }), std::nullopt);
  ASSERT_EQ(StoredOnDisk(), 27);
  ASSERT_EQ(NodeTimeOnDisk(), 53);

  EXPECT_EQ(LogLines(), (std::vector<std::string>{Line("withdraw", 5, 20, 15, 60, 65),
                                                   Line("deposit", 12, 15, 27, 65, 53)}));
}

TEST_F(DoorLogTest, AChangeTheDiskRefusesIsLoggedAsARefusal) {
  // Another node took all but 3 minutes while the caller typed 10.
  Prepare(20, 60, 50);
  bool changed = false;
  // Runs as a key is read. At the first Enter the dialog has been drawn with 20 minutes, but the
  // amount has not yet been acted on. The flag keeps the second Enter from restoring the 3
  // minutes.
  keyboard.on_key = [&](uint8_t key) {
    if (key != '\r' || changed) return;
    changed = true;
    WriteBytes("minvault.dat", BankRecordBytes("Test Caller", 0x1234, 3));
  };
  // The 10 fits the 20 on the screen but not the 3 on disk, so it is refused and the dialog asks
  // again. The 3 is then paid, which takes the bank from 3 to 0 and the node time from 60 to 63.
  keyboard.Type("10\r3\r");
  ASSERT_EQ(RunToHalt([] { door::WithdrawTime(); }), std::nullopt);
  // The hook refers to a local variable, so it must be gone before the test returns.
  keyboard.on_key = nullptr;

  EXPECT_EQ(StoredOnDisk(), 0);
  EXPECT_EQ(NodeTimeOnDisk(), 63);
  // The refusal carries the 3 found on disk as its balance, not the 20 that the dialog had shown.
  EXPECT_EQ(LogLines(),
            (std::vector<std::string>{Line("refuse-empty", 0, 3, 3, 60, 60), Line("withdraw", 3, 3, 0, 60, 63)}));
}

TEST_F(DoorLogTest, EachMenuRefusalIsOneLineAndMovesNothing) {
  struct Case {
    const char* event;
    int16_t stored;
    bool event_pending;
    std::function<void()> choose;
  };
  const std::vector<Case> cases = {
      {"refuse-empty", 0, false, [] { door::RequestWithdrawal(); }},
      {"refuse-empty", 0, true, [] { door::RequestWithdrawal(); }},  // the empty account is named first
      {"refuse-event", 12, true, [] { door::RequestWithdrawal(); }},
      {"refuse-full", 30, false, [] { door::RequestDeposit(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    // Each case needs a fresh log, because the comparison below expects exactly one line.
    std::filesystem::remove_all(scratch_ / "node1");
    std::filesystem::remove(scratch_ / "minvault.log");
    // With a maximum of 30, the last case's 30 stored minutes leave no room, which makes it a full
    // account.
    Prepare(c.stored, 45, 50, 30);
    door::EventPending = c.event_pending;
    keyboard.Type("x");  // the key the event notice waits for
    ASSERT_EQ(RunToHalt(c.choose), std::nullopt);
    EXPECT_EQ(StoredOnDisk(), c.stored);
    EXPECT_EQ(NodeTimeOnDisk(), 45);
    EXPECT_EQ(LogLines(), std::vector<std::string>{Line(c.event, 0, c.stored, c.stored, 45, 45)});
  }
}

TEST_F(DoorLogTest, DepositOfAllTimeIsLoggedBeforeTheDoorEnds) {
  Prepare(0, 20, 20);
  keyboard.Type("20\r");
  // Storing the whole limit of 20 minutes halts the door inside DepositTime. The line must be
  // written before that point, as nothing after the call would get the chance.
  ASSERT_EQ(RunToHalt([] { door::DepositTime(); }), 0);
  EXPECT_EQ(LogLines(), std::vector<std::string>{Line("deposit", 20, 0, 20, 20, 0)});
}

TEST_F(DoorLogTest, TheKitsForcedEndsAreLoggedThroughTheHook) {
  struct Case {
    const char* event;
    std::function<void()> arrange;
  };
  const std::vector<Case> cases = {
      {"end-time", [] { doorkit::Session.TimeLimit = 0; }},
      {"end-inactivity", [] {}},  // no key for three idle minutes
      {"end-sysop",
       [this] {
         // A function key arrives as a zero byte followed by its scan code. The string is built
         // from a list of characters because a plain C string would end at the zero.
         keyboard.Type(std::string{'\0', static_cast<char>(platform::bios::kScanF9)});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    std::filesystem::remove_all(scratch_ / "node1");
    std::filesystem::remove(scratch_ / "minvault.log");
    Prepare(7, 33, 60);
    // Must follow Prepare, which sets the time limit to 60 and would undo the 0 of the first case.
    c.arrange();
    // The wait for a key is where the kit notices these conditions. It ends the door with code 0
    // and reports the event through the hook set in SetUp.
    ASSERT_EQ(RunToHalt([] { doorkit::DoorReadKey(); }), 0);
    EXPECT_EQ(LogLines(), std::vector<std::string>{Line(c.event, 0, 7, 7, 33, 33)});
  }
}

TEST_F(DoorLogTest, FatalErrorsAreLoggedWithTheirKind) {
  Prepare(7, 33, 60);
  EXPECT_EQ(RunToHalt([] { door::FatalError(door::kFatalNodeWrite); }), 0);
  // The bank file is gone when the next transaction opens it.
  std::filesystem::remove(scratch_ / "minvault.dat");
  // The bank file cannot be opened, so the 5 is not booked and the line shows 7->7. With the file
  // gone, the figure must come from the door's own copy of the record.
  EXPECT_EQ(RunToHalt([] { door::WriteAccount(5); }), 0);
  // A failed write of doors.tmp ends the door with a run-time error, and is logged too.
  EXPECT_THROW(door::ReportNodeWriteFailure(door::NodeWriteResult::kWriteFailed), std::runtime_error);
  EXPECT_EQ(LogLines(),
            (std::vector<std::string>{Line("fatal-5", 0, 7, 7, 33, 33) + " message=\"Error writing to file: DOORS.TMP\"",
                                      Line("fatal-bank", 0, 7, 7, 33, 33) + " message=\"Unable to open: MINVAULT.DAT!\"",
                                      Line("fatal-5", 0, 7, 7, 33, 33)}));
}

TEST_F(DoorLogTest, StartUpErrorsAreLoggedWithTheirMessage) {
  Prepare(7, 33, 60);
  // Before the drop file is read nobody is known; afterwards the caller is.
  door::LogStartupError(
      doorkit::StartupError{"start-config", "ERROR: Unable to open file 'a \"b\".cfg'!", false});
  door::LogStartupError(doorkit::StartupError{"start-irq", "ERROR: Invalid Nonstandard IRQ!", true});
  // Prepare has loaded 7 stored minutes and a node time of 33, yet these lines give 0->0 and "-":
  // start-up errors do not report the account or the node. Double quotes inside the message get a
  // backslash, single quotes stay as they are.
  EXPECT_EQ(LogLines(), (std::vector<std::string>{
                            "node=- user=\"\" event=start-config amount=0 bank=0->0 nodetime=- "
                            "message=\"ERROR: Unable to open file 'a \\\"b\\\".cfg'!\"",
                            "node=4 user=\"TEST CALLER\" event=start-irq amount=0 bank=0->0 nodetime=- "
                            "message=\"ERROR: Invalid Nonstandard IRQ!\""}));
}

TEST_F(DoorLogTest, NamesAreEscapedAndTheNameIsKnownBeforeStartUpSetsIt) {
  Prepare(7, 33, 60);
  // The name tries to close its quotes, add a field of its own and begin a new line. The quotes
  // come out as \" and the line feed as \x0A, so the entry remains one line with one real event
  // field.
  doorkit::Session.UserName = "Eve \"x\" event=deposit\n";
  // With the account name empty, the log has to fall back on the session's name, which it writes
  // in capitals.
  door::AccountName.clear();  // as before ReadSettings returns
  EXPECT_EQ(RunToHalt([] { door::FatalError(door::kFatalConfigRead); }), 0);
  EXPECT_EQ(LogLines(), std::vector<std::string>{
                            "node=4 user=\"EVE \\\"X\\\" EVENT=DEPOSIT\\x0A\" event=fatal-1 amount=0 bank=7->7 "
                            "nodetime=33->33 message=\"Error reading file: MINVAULT.CFG!\""});
}

TEST_F(DoorLogTest, NothingIsWrittenUntilTheDoorTurnsTheLogOn) {
  // Undoes what SetUp switched on. A transaction and a fatal error both follow, since they reach
  // the log by different calls.
  door::EnableTransactionLog(false);
  Prepare(20, 60, 50);
  keyboard.Type("5\r");
  ASSERT_EQ(RunToHalt([] { door::WithdrawTime(); }), std::nullopt);
  EXPECT_EQ(RunToHalt([] { door::FatalError(door::kFatalNodeRead); }), 0);
  // Shows that the withdrawal did take place, so the missing log is not due to a door that did
  // nothing.
  EXPECT_EQ(StoredOnDisk(), 15);
  EXPECT_FALSE(std::filesystem::exists(scratch_ / "minvault.log"));
}

// A caller on COM1 through a line in memory, to see what reaches the caller.
class RemoteDoorLogTest : public DoorLogTest {
 protected:
  void SetUp() override {
    // The base comes first. If the line then fails to open, the fatal assertion keeps the test
    // body from running without a remote caller.
    DoorLogTest::SetUp();
    ASSERT_TRUE(line.OpenForRemoteCaller(2400));
  }
  void TearDown() override {
    // The port is closed while the memory line still exists; as a member it goes with the fixture,
    // after TearDown.
    doorkit::ComClose();
    DoorLogTest::TearDown();
  }
  testing_support::SerialMemoryLine line{1};
};

TEST_F(RemoteDoorLogTest, CarrierLossIsLogged) {
  Prepare(7, 33, 60);
  // Dropped after Prepare, so the loss is first noticed by the key wait below.
  line.SetCarrier(false);
  ASSERT_EQ(RunToHalt([] { doorkit::DoorReadKey(); }), 0);
  EXPECT_EQ(LogLines(), std::vector<std::string>{Line("end-carrier", 0, 7, 7, 33, 33)});
}

TEST_F(RemoteDoorLogTest, ALogThatCannotBeWrittenLosesNoTransactionAndOnlyTheSysopIsTold) {
  Prepare(20, 60, 50);
  // A directory that bears the log's name makes it impossible to open the log for writing.
  std::filesystem::create_directory(scratch_ / "minvault.log");
  // Typed over the line and not at the local keyboard, so the dialog takes the remote caller's
  // path.
  line.Inject("5\r");
  ASSERT_EQ(RunToHalt([] { door::WithdrawTime(); }), std::nullopt);
  EXPECT_EQ(StoredOnDisk(), 15);
  EXPECT_EQ(NodeTimeOnDisk(), 65);
  // The 5 minutes reach the limit as well, from 50 to 55: the failed log entry cuts none of the
  // three bookings short.
  EXPECT_EQ(doorkit::Session.TimeLimit, 55);
  EXPECT_TRUE(door_test::FindOnScreen("Transaction log not written").has_value())
      << door_test::WorkAreaText();
  // Proves first that the dialog reached the caller. Without it, the search below would also pass
  // on an empty line.
  EXPECT_NE(line.Sent().find("How many of your 20 minutes"), std::string::npos);
  // Searches for the bare letters "log", so a future dialog text that contains them would fail
  // here too.
  EXPECT_EQ(line.Sent().find("log"), std::string::npos);
}

}  // namespace
