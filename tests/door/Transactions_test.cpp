// Withdraw and deposit: the dialogs, their refusals and messages, the three numbers
// moved by the same amount, the log-off path, the 16-bit limits and what a failed
// rewrite of the node time file leaves behind.
#include "door/Transactions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "door/Bank.h"
#include "door/DoorState.h"
#include "door/NodeTime.h"
#include "door/ScreenText.h"
#include "doorkit/KeyInput.h"
#include "doorkit/Session.h"
#include "doorkit/SessionTime.h"
#include "support/door/DoorTestBed.h"

namespace {

using door_test::ReadBytes;
using door_test::RunToHalt;
using door_test::WordAt;
using door_test::WriteBytes;

class TransactionsTest : public door_test::DoorTestBed {
 protected:
  // The caller's account, node time record and time limit, read as at start-up.
  void Prepare(int16_t stored, int16_t node_time, int16_t time_limit, int16_t max_store = 100) {
    // Prepare is called again inside loops; a directory that already exists is not an error here.
    std::filesystem::create_directory("node1");
    door::NodePath = "node1\\";
    node_original_.assign(42, 0);
    // Neighbouring bytes differ, as in 11, 16, 21 for bytes 2 to 4, so a record written back
    // shifted or partly cleared is noticed.
    for (std::size_t i = 2; i < 42; ++i) node_original_[i] = static_cast<uint8_t>(i * 5 + 1);
    // One bit is set beforehand so that the log-off test can tell whether the door adds its own
    // bit or overwrites the byte.
    node_original_[32] = 0x01;
    // Low byte first: -32760 is 0x8008 and is stored as 08 80.
    node_original_[0] = static_cast<uint8_t>(static_cast<uint16_t>(node_time) & 0xFF);
    node_original_[1] = static_cast<uint8_t>(static_cast<uint16_t>(node_time) >> 8);
    WriteBytes(NodeFile(), node_original_);
    door::ReadNodeTime();
    MakeBank(stored);
    doorkit::Session.TimeLimit = time_limit;
    door::MaxStore = max_store;
    // Taken after the file is written, as the reference for NodeFileRewritten. The assertion
    // leaves only this helper when it fails; the test itself runs on.
    ASSERT_EQ(::stat(NodeFile().c_str(), &node_stat_), 0);
  }

  std::filesystem::path NodeFile() const { return scratch_ / "node1" / "doors.tmp"; }
  int16_t NodeTimeOnDisk() const { return WordAt(ReadBytes(NodeFile()), 0); }
  // Goes by the inode: a file put in the place of the old one has another number, and a vanished
  // file counts as changed too. A write into the existing file would keep the inode and not be
  // seen here, so content checks are still needed where the bytes matter.
  bool NodeFileRewritten() const {
    struct stat now {};
    return ::stat(NodeFile().c_str(), &now) != 0 || now.st_ino != node_stat_.st_ino;
  }
  // Every byte but NodeTime and the flag byte as the host wrote them.
  void ExpectHostBytesKept() const {
    const std::vector<uint8_t> now = ReadBytes(NodeFile());
    // The size has to be right before the loop indexes the bytes. The fatal assertion is also why
    // this method returns nothing.
    ASSERT_EQ(now.size(), 42u);
    for (std::size_t i = 2; i < 42; ++i) {
      if (i != 32) {
        EXPECT_EQ(now[i], node_original_[i]) << "byte " << i;
      }
    }
  }

  std::vector<uint8_t> node_original_;
  struct stat node_stat_ {};
};

TEST_F(TransactionsTest, WithdrawEntriesThatAreNoPositiveNumberChangeNothing) {
  // Covers an empty entry, zero, a negative number, a word, a trailing blank and a number past 16
  // bits. A single Enter is typed for each, so the dialog must return and not ask again.
  for (const char* entry : {"\r", "0\r", "-5\r", "ten\r", "10 \r", "99999\r"}) {
    Prepare(30, 40, 25);
    keyboard.Type(entry);
    EXPECT_EQ(RunToHalt([] { door::WithdrawTime(); }), std::nullopt) << entry;
    EXPECT_EQ(door::BankRecord.TimeStored, 30) << entry;
    EXPECT_EQ(StoredOnDisk(), 30) << entry;
    EXPECT_FALSE(NodeFileRewritten()) << entry;
    EXPECT_EQ(doorkit::Session.TimeLimit, 25) << entry;
    // Neither a beep nor a pause: such an entry leaves the dialog silently, unlike an amount that
    // is too large.
    EXPECT_EQ(beeps, 0) << entry;
    EXPECT_TRUE(clock.delays.empty()) << entry;
  }
}

TEST_F(TransactionsTest, WithdrawMovesTheAmountIntoNodeTimeAndTimeLimit) {
  Prepare(30, 40, 25);
  keyboard.Type("15\r");
  EXPECT_EQ(RunToHalt([] { door::WithdrawTime(); }), std::nullopt);

  // The keyboard keeps a picture of the screen for each key read. The first shows the dialog
  // before any typing, the second the screen with the 1 already echoed.
  const door_test::ScreenShot& asked = keyboard.screens.at(0);
  EXPECT_EQ(asked.AttrOf("How many of your 30 minutes would you like to withdraw?"), 0x0B);
  EXPECT_EQ(asked.AttrOf("Amount: "), 0x0A);
  const door_test::ScreenShot& typing = keyboard.screens.at(1);
  const auto prompt = door_test::FindOnScreen("Amount: 1", typing.cells);
  ASSERT_TRUE(prompt.has_value());
  // "Amount: " is eight characters long, so column + 8 is the first typed digit.
  EXPECT_EQ(door_test::AttrAt({prompt->col + 8, prompt->row}, typing.cells), 0x0C)
      << "the typed amount is echoed in light red";

  // The same 15 minutes in three places: node time 40 to 55, bank 30 to 15, time limit 25 to 40.
  // File and memory are both checked because a later step works from the copy in memory.
  EXPECT_EQ(NodeTimeOnDisk(), 55);
  EXPECT_EQ(door::NodeRecord.NodeTime, 55);
  EXPECT_EQ(StoredOnDisk(), 15);
  EXPECT_EQ(door::BankRecord.TimeStored, 15);
  EXPECT_EQ(doorkit::Session.TimeLimit, 40);
  ExpectHostBytesKept();
  // A withdrawal leaves the flag byte alone; the log-off bit belongs to deposits.
  EXPECT_EQ(ReadBytes(NodeFile())[32], 0x01);
}

TEST_F(TransactionsTest, WithdrawBeyondTheBalanceIsRefusedAndAskedAgain) {
  Prepare(30, 40, 25);
  // One minute too many, then exactly the balance, which is allowed and empties the account.
  keyboard.Type("31\r30\r");
  EXPECT_EQ(RunToHalt([] { door::WithdrawTime(); }), std::nullopt);

  ASSERT_EQ(clock.delays.size(), 1u);
  EXPECT_EQ(clock.delays[0].ms, 2000u);
  EXPECT_EQ(clock.delays[0].screen.AttrOf("You don't have that much time stored!!"), 0x0F);
  EXPECT_EQ(beeps, 1);
  // The last picture belongs to the second question, which still names 30 minutes because the
  // refusal moved nothing.
  EXPECT_TRUE(keyboard.screens.back().Shows("How many of your 30 minutes would you like to withdraw?"));
  EXPECT_EQ(StoredOnDisk(), 0);
  EXPECT_EQ(NodeTimeOnDisk(), 70);
  EXPECT_EQ(doorkit::Session.TimeLimit, 55);
}

// A withdrawal the balance covers but the host's 16-bit node time or the call's time
// limit cannot take is refused with its own reason and the most that fits, and asked
// again; beyond the balance the balance is the reason.
TEST_F(TransactionsTest, WithdrawThatWouldWrapTheSixteenBitTimesIsRefusedAsTheHostsLimit) {
  // The most that fits is 32767 minus the larger of the two times: 32767 - 32760 is 7, and 32767 -
  // 60 is 32707. Each case types one minute too many and then the exact limit. In the last case 31
  // breaks both limits, and the balance is the one named.
  const struct {
    const char* name;
    int16_t stored;
    int16_t node_time;
    int16_t time_limit;
    const char* typed;
    const char* message;
    int16_t paid;
  } cases[] = {
      {"node time", 30, 32760, 25, "8\r7\r",
       "Sorry, this BBS cannot hold that much time: at most 7 more minutes fit!", 7},
      {"time limit", 30, 40, 32760, "8\r7\r",
       "Sorry, this BBS cannot hold that much time: at most 7 more minutes fit!", 7},
      {"a full bank onto an hour", 32767, 60, 60, "32708\r32707\r",
       "Sorry, this BBS cannot hold that much time: at most 32707 more minutes fit!", 32707},
      {"beyond the balance and the host", 30, 32760, 25, "31\r7\r", "You don't have that much time stored!!", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(c.stored, c.node_time, c.time_limit, INT16_MAX);
    // The clock collects pauses over the whole test, so they are cleared for the count of one
    // below to hold per case.
    clock.delays.clear();
    keyboard.Type(c.typed);
    EXPECT_EQ(RunToHalt([] { door::WithdrawTime(); }), std::nullopt);
    ASSERT_EQ(clock.delays.size(), 1u);
    EXPECT_EQ(clock.delays[0].screen.AttrOf(c.message), 0x0F) << clock.delays[0].screen.text;
    // The host's refusal must not appear together with the one about the balance, since the
    // balance would have covered the amount.
    if (std::string_view(c.message) != "You don't have that much time stored!!") {
      EXPECT_FALSE(clock.delays[0].screen.Shows("You don't have that much time stored!!"));
    }
    EXPECT_EQ(NodeTimeOnDisk(), c.node_time + c.paid);
    EXPECT_EQ(doorkit::Session.TimeLimit, c.time_limit + c.paid);
    EXPECT_EQ(StoredOnDisk(), c.stored - c.paid);
  }
}

// Another node or the sysop changed the balance since this door read it: each menu
// check and each drawing of a dialog shows and checks the balance on disk.
TEST_F(TransactionsTest, MenuAndDialogsUseTheBalanceOnDisk) {
  // The other node deposited 4 onto 13: a withdrawal of 17 is paid.
  Prepare(13, 40, 25);
  // Written after Prepare has read 13 into memory, so from here on the file and the door's copy
  // disagree.
  WriteBytes("minvault.dat", door_test::BankRecordBytes("Test Caller", 0x1234, 17));
  keyboard.Type("17\r");
  door::RequestWithdrawal();
  EXPECT_TRUE(keyboard.screens.at(0).Shows("How many of your 17 minutes would you like to withdraw?"));
  EXPECT_EQ(StoredOnDisk(), 0);
  EXPECT_EQ(NodeTimeOnDisk(), 57);
  EXPECT_EQ(doorkit::Session.TimeLimit, 42);

  // The sysop lowered 30 to 10: the dialog asks about 10, and 25 is refused.
  Prepare(30, 40, 25);
  clock.delays.clear();
  // Clears the pictures of the first part, or at(0) would still show its dialog with 17 minutes.
  keyboard.screens.clear();
  WriteBytes("minvault.dat", door_test::BankRecordBytes("Test Caller", 0x1234, 10));
  // The 25 is refused against the 10 on disk; the bare Enter then leaves the dialog that is drawn
  // again.
  keyboard.Type("25\r\r");
  door::RequestWithdrawal();
  EXPECT_TRUE(keyboard.screens.at(0).Shows("How many of your 10 minutes would you like to withdraw?"));
  ASSERT_EQ(clock.delays.size(), 1u);
  EXPECT_TRUE(clock.delays[0].screen.Shows("You don't have that much time stored!!"));
  EXPECT_EQ(StoredOnDisk(), 10);
  EXPECT_EQ(NodeTimeOnDisk(), 40);
  EXPECT_EQ(doorkit::Session.TimeLimit, 25);

  // The sysop set 30 to 100, the maximum: the deposit is refused at the menu.
  Prepare(30, 40, 25);
  clock.delays.clear();
  WriteBytes("minvault.dat", door_test::BankRecordBytes("Test Caller", 0x1234, 100));
  // No key is typed: the refusal comes before the dialog opens. The door's own copy still says 30,
  // which would have left room for 70 more.
  door::RequestDeposit();
  ASSERT_EQ(clock.delays.size(), 1u);
  EXPECT_TRUE(clock.delays[0].screen.Shows("You have already stored as much time as you can!"));
  EXPECT_EQ(StoredOnDisk(), 100);
  EXPECT_EQ(NodeTimeOnDisk(), 40);
}

// The balance changes while the caller types the amount: the change is checked under
// the record's lock and refused whole with the dialog's own message.
TEST_F(TransactionsTest, AChangeTheDiskNoLongerAllowsIsRefusedWhole) {
  // In the last case 10 minutes would still fit below the maximum of 100, yet the 20 are refused
  // and not cut down to 10.
  const struct {
    const char* name;
    bool deposit;
    int16_t on_disk;  // set as Enter is read
    const char* message;
    int16_t redrawn_balance;
  } cases[] = {
      {"withdraw 25 of 30 lowered to 10", false, 10, "You don't have that much time stored!!", 10},
      {"deposit 20 onto 30 raised to 100", true, 100,
       "Sorry, your sysop only allows a maximum of 100 minutes in the timebank", 100},
      {"deposit 20 onto 30 raised to 90", true, 90,
       "Sorry, your sysop only allows a maximum of 100 minutes in the timebank", 90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare(30, 40, 25);
    clock.delays.clear();
    keyboard.screens.clear();
    bool changed = false;
    // Fires at the Enter that ends the amount. By then the dialog has been drawn from the old
    // balance of 30, so the check made while booking is what must catch the change.
    keyboard.on_key = [&](uint8_t key) {
      if (key != '\r' || changed) return;
      changed = true;
      WriteBytes("minvault.dat", door_test::BankRecordBytes("Test Caller", 0x1234, c.on_disk));
    };
    // The first Enter sends the amount, the second leaves the dialog after the refusal.
    keyboard.Type(c.deposit ? "20\r\r" : "25\r\r");
    if (c.deposit) {
      door::DepositTime();
    } else {
      door::WithdrawTime();
    }
    // The hook refers to variables of this round and must not outlive it.
    keyboard.on_key = nullptr;
    ASSERT_EQ(clock.delays.size(), 1u);
    EXPECT_TRUE(clock.delays[0].screen.Shows(c.message)) << clock.delays[0].screen.text;
    EXPECT_TRUE(keyboard.screens.back().Shows(door::IntToStr(c.redrawn_balance) + " minutes"))
        << keyboard.screens.back().text;
    EXPECT_EQ(StoredOnDisk(), c.on_disk);
    // The refusal comes before the node time is touched, so the host's file is still the very same
    // one.
    EXPECT_FALSE(NodeFileRewritten());
    EXPECT_EQ(doorkit::Session.TimeLimit, 25);
  }
}

TEST_F(TransactionsTest, WithdrawWhoseNodeTimeCannotBeWrittenPutsTheMinutesBack) {
  Prepare(30, 40, 25);
  // Changed after Prepare has read the record, so reading went well and the later write meets a
  // directory that does not exist. NodeFile() still points to the real file.
  door::NodePath = "gone\\";
  keyboard.Type("10\r");
  EXPECT_EQ(RunToHalt([] { door::WithdrawTime(); }), 0);
  EXPECT_TRUE(door_test::FindOnScreen("Error writing to file: DOORS.TMP").has_value());
  // Bank, node time and time limit all stand at their old values when the door halts. If the 10
  // minutes stayed out of the bank here, the caller would have lost them without getting any time
  // for them.
  EXPECT_EQ(StoredOnDisk(), 30);
  EXPECT_EQ(NodeTimeOnDisk(), 40);
  EXPECT_EQ(doorkit::Session.TimeLimit, 25);
}

TEST_F(TransactionsTest, DepositDialogNamesRoomMaximumAndMinutesLeft) {
  Prepare(20, 40, 30);
  // Of the limit of 30 minutes 10 are used, which leaves the 20 named in the dialog. The room
  // still follows the limit: the smaller of 100 - 20 = 80 and 30.
  clock.Advance(10 * 60 * 1000);  // ten minutes in the door
  keyboard.Type("\r");
  EXPECT_EQ(RunToHalt([] { door::DepositTime(); }), std::nullopt);
  const door_test::ScreenShot& asked = keyboard.screens.at(0);
  EXPECT_EQ(asked.AttrOf("You currently have 20 minutes in the bank"), 0x0F);
  EXPECT_EQ(asked.AttrOf("You can store up to 30 of your 20 remaining minutes into the bank"), 0x0B);
  EXPECT_EQ(asked.AttrOf("Your sysop has set a maximum of 100 minutes stored away."), 0x0C);
  EXPECT_EQ(asked.AttrOf("Amount: "), 0x0A);
  EXPECT_FALSE(NodeFileRewritten());
}

TEST_F(TransactionsTest, DepositBeyondTheRoomIsRefusedAndAskedAgain) {
  Prepare(90, 40, 30);
  // The caller has 30 minutes, but 100 - 90 leaves room for 10, so the 15 are refused and the
  // sysop's maximum is the reason. The second Enter leaves the repeated question.
  keyboard.Type("15\r\r");
  EXPECT_EQ(RunToHalt([] { door::DepositTime(); }), std::nullopt);
  EXPECT_TRUE(keyboard.screens.at(0).Shows("You can store up to 10 of your 30 remaining minutes into the bank"));
  ASSERT_EQ(clock.delays.size(), 1u);
  // The pause is twice as long as the one after a refused withdrawal.
  EXPECT_EQ(clock.delays[0].ms, 4000u);
  EXPECT_EQ(clock.delays[0].screen.AttrOf("Sorry, your sysop only allows a maximum of 100 minutes in the timebank"),
            0x0A);
  EXPECT_EQ(beeps, 1);
  EXPECT_TRUE(keyboard.screens.back().Shows("You currently have 90 minutes in the bank"));
  EXPECT_EQ(StoredOnDisk(), 90);
  EXPECT_FALSE(NodeFileRewritten());
}

TEST_F(TransactionsTest, DepositOfAllTheDoorsTimeLogsTheCallerOff) {
  Prepare(20, 40, 30);
  clock.Advance(10 * 60 * 1000);
  // The whole time limit counts, with the 10 minutes already spent: the bank gets 30 and rises to
  // 50, and the node time falls from 40 to 10.
  keyboard.Type("30\r");
  EXPECT_EQ(RunToHalt([] { door::DepositTime(); }), 0);
  const std::string screen = door_test::WorkAreaText();
  EXPECT_NE(screen.find("You have stored away all of your available online time!\n"
                        "Returning you to the BBS, where you will be logged off!\n\n"
                        "Returning you to Sample BBS. . ."),
            std::string::npos)
      << screen;
  EXPECT_EQ(StoredOnDisk(), 50);
  EXPECT_EQ(NodeTimeOnDisk(), 10);
  // 0x01 has become 0x41: the door adds the bit 0x40 and keeps the one that was there.
  EXPECT_EQ(ReadBytes(NodeFile())[32], 0x41);
  ExpectHostBytesKept();
  EXPECT_EQ(doorkit::Session.TimeLimit, 0);
}

TEST_F(TransactionsTest, DepositOfLessThanAllReturnsWithoutTheLogoffRequest) {
  Prepare(20, 40, 30);
  clock.Advance(10 * 60 * 1000);
  keyboard.Type("25\r");
  EXPECT_EQ(RunToHalt([] { door::DepositTime(); }), std::nullopt);
  EXPECT_EQ(StoredOnDisk(), 45);
  EXPECT_EQ(NodeTimeOnDisk(), 15);
  EXPECT_EQ(ReadBytes(NodeFile())[32], 0x01);
  EXPECT_EQ(doorkit::Session.TimeLimit, 5);
  // The limit is now 5 with 10 minutes used, so no time is left. The door still returned without
  // the log-off bit, because that path depends on the limit reaching 0 and not on the minutes
  // left.
  EXPECT_LT(doorkit::MinutesLeft(), 1);
}

TEST_F(TransactionsTest, DepositEntriesThatAreNoPositiveNumberChangeNothing) {
  // As with withdrawals, one Enter has to end the dialog without a message. Bank, node file and
  // time limit keep their values.
  for (const char* entry : {"\r", "0\r", "-3\r", "10 \r", "x\r"}) {
    Prepare(20, 40, 30);
    keyboard.Type(entry);
    EXPECT_EQ(RunToHalt([] { door::DepositTime(); }), std::nullopt) << entry;
    EXPECT_EQ(StoredOnDisk(), 20) << entry;
    EXPECT_FALSE(NodeFileRewritten()) << entry;
    EXPECT_EQ(doorkit::Session.TimeLimit, 30) << entry;
    EXPECT_TRUE(clock.delays.empty()) << entry;
  }
}

TEST_F(TransactionsTest, DepositThatWouldWrapTheNodeTimeIsRefused) {
  Prepare(20, -32760, 30);
  // -32760 - 10 would be -32770, below what 16 bits hold, although the dialog's room of 30 allows
  // it. The 8 lands exactly on -32768 and is accepted.
  keyboard.Type("10\r8\r");
  EXPECT_EQ(RunToHalt([] { door::DepositTime(); }), std::nullopt);
  ASSERT_EQ(clock.delays.size(), 1u);
  EXPECT_TRUE(clock.delays[0].screen.Shows("Sorry, your sysop only allows a maximum of 100 minutes in the timebank"));
  EXPECT_EQ(NodeTimeOnDisk(), -32768);
  EXPECT_EQ(StoredOnDisk(), 28);
  EXPECT_EQ(doorkit::Session.TimeLimit, 22);
}

TEST_F(TransactionsTest, DepositRoomIsCountedWithoutWrapping) {
  // 32767 - (-10) does not fit in 16 bits; the room is then the time limit.
  Prepare(-10, 40, 30, 32767);
  keyboard.Type("\r");
  EXPECT_EQ(RunToHalt([] { door::DepositTime(); }), std::nullopt);
  EXPECT_TRUE(keyboard.screens.at(0).Shows("You can store up to 30 of your 30 remaining minutes into the bank"));
}

TEST_F(TransactionsTest, DepositWhoseNodeTimeCannotBeWrittenTakesTheMinutesBackOut) {
  Prepare(20, 40, 30);
  // The record was read from the real directory; only the write goes to the missing one.
  door::NodePath = "gone\\";
  keyboard.Type("10\r");
  EXPECT_EQ(RunToHalt([] { door::DepositTime(); }), 0);
  EXPECT_TRUE(door_test::FindOnScreen("Error writing to file: DOORS.TMP").has_value());
  // The bank is back at 20. Had the 10 minutes stayed in, the caller would hold them twice, since
  // node time and time limit were not reduced.
  EXPECT_EQ(StoredOnDisk(), 20);
  EXPECT_EQ(NodeTimeOnDisk(), 40);
  EXPECT_EQ(doorkit::Session.TimeLimit, 30);
}

}  // namespace
