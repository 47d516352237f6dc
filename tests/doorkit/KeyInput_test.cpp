// Supervised key input against a fake clock and keyboard: keys, the inactivity end at
// the third idle period, the time limit, midnight, sysop keys restarting the wait, and
// line editing.
#include "doorkit/KeyInput.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <optional>
#include <string>
#include <vector>

#include "doorkit/Multitasker.h"
#include "doorkit/Serial.h"
#include "doorkit/Session.h"
#include "doorkit/SessionTime.h"
#include "platform/Halt.h"
#include "platform/bios/LocalKeyboard.h"
#include "platform/dos/TextFile.h"
#include "platform/screen/TextWindow.h"
#include "platform/screen/ScreenBuffer.h"
#include "support/platform/FakeClock.h"
#include "support/platform/FakeKeyboard.h"
#include "support/doorkit/SerialMemoryLine.h"
#include "support/platform/RunToHalt.h"

namespace {

// Far enough from midnight that tests starting here never cross it; those about midnight call
// StartAt themselves.
constexpr int32_t kNoon = 12 * 3600;
// A wait that runs past this is broken; a key typed then ends it so the test fails
// instead of hanging.
constexpr int64_t kRunawayMs = 30 * 60 * 1000;

// One of the two is set after a read: when the program ends inside DoorReadKey, the assignment to
// key is never reached.
struct KeyOutcome {
  std::optional<char> key;        // set when DoorReadKey returned
  std::optional<int> exit_code;   // set when it ended the program
};

class KeyInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doorkit::Session = doorkit::SessionRecord{};
    doorkit::ResetMultitasker();
    StartAt(kNoon);
    platform::screen::TextWindow& crt = platform::screen::Crt();
    crt.SetTextAttr(7);
    crt.Window(1, 1, 80, 25);
    crt.ClrScr();
    crt.Window(1, 1, 80, 23);
    clock.on_wait = [this] {
      if (clock.ElapsedMs() > kRunawayMs && keyboard.Empty()) keyboard.Type("!");
      if (script) script();
    };
  }
  void TearDown() override {
    clock.on_wait = nullptr;
    platform::screen::Crt().Window(1, 1, 80, 25);
  }

  void StartAt(int32_t seconds) {
    clock.SetSecondsSinceMidnight(seconds);
    doorkit::Session.StartTime = doorkit::StartTimeOfDay{static_cast<uint16_t>(seconds / 3600),
                                                         static_cast<uint16_t>(seconds / 60 % 60),
                                                         static_cast<uint16_t>(seconds % 60)};
  }

  KeyOutcome ReadKey() {
    KeyOutcome outcome;
    outcome.exit_code = testing_support::RunToHalt([&] { outcome.key = doorkit::DoorReadKey(); });
    return outcome;
  }

  bool WindowShows(const std::string& text) const {
    for (int row = 1; row <= 23; ++row) {
      if (platform::screen::LocalScreen().RowText(row).rfind(text, 0) == 0) return true;
    }
    return false;
  }

  // Members are destroyed in reverse order, so each installed fake must be declared after the
  // object it refers to.
  testing_support::FakeClock clock;
  testing_support::ScopedFakeClock installed_clock{clock};
  testing_support::FakeKeyboard keyboard;
  testing_support::ScopedFakeKeyboard installed_keyboard{keyboard};
  std::function<void()> script;  // runs on every wait of the clock
};

TEST_F(KeyInputTest, MinutesOnCountsWholeMinutesAcrossMidnight) {
  struct Case {
    int32_t start;
    int64_t after_seconds;
    int16_t minutes_on;
  };
  const Case cases[] = {{kNoon, 59, 0}, {kNoon, 60, 1}, {kNoon, 119, 1}, {kNoon, 3600, 60},
                        {86400 - 30, 31, 0}, {86400 - 30, 90, 1}, {23 * 3600, 2 * 3600, 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " s + " << c.after_seconds << " s");
    StartAt(c.start);
    clock.Advance(c.after_seconds * 1000);
    doorkit::Session.TimeLimit = 10;
    EXPECT_EQ(doorkit::MinutesOn(), c.minutes_on) << c.start << "+" << c.after_seconds;
    EXPECT_EQ(doorkit::MinutesLeft(), 10 - c.minutes_on);
  }
}

TEST_F(KeyInputTest, WaitingKeyIsReturnedEvenWithNoTimeLeft) {
  doorkit::Session.TimeLimit = 0;
  keyboard.Type("a");
  const KeyOutcome outcome = ReadKey();
  ASSERT_TRUE(outcome.key.has_value());
  EXPECT_EQ(*outcome.key, 'a');
  EXPECT_EQ(clock.Idles(), 0);
}

TEST_F(KeyInputTest, KeyTypedDuringTheWaitIsReturned) {
  script = [this] {
    // The clock moves in steps, so an exact time could be jumped over; a window of 100 ms is wide
    // enough to be hit.
    if (clock.ElapsedMs() >= 30000 && clock.ElapsedMs() < 30100) keyboard.Type("q");
  };
  const KeyOutcome outcome = ReadKey();
  ASSERT_TRUE(outcome.key.has_value());
  EXPECT_EQ(*outcome.key, 'q');
  EXPECT_LT(clock.ElapsedMs(), 30200);
}

struct EndCase {
  const char* name;
  int32_t start;
  int16_t time_limit;
  const char* message;
  // Three idle periods of about 61 seconds and the pause make 184 seconds. A limit of 1 minute
  // gives 60 + 1 = 61 seconds. A limit of 3 gives 181, just ahead of the third idle period.
  int64_t min_elapsed_ms;  // the end comes no earlier (its one-second pause included)
  int64_t max_elapsed_ms;
};

TEST_F(KeyInputTest, IdleWaitEndsOnInactivityOrTimeLimit) {
  const EndCase cases[] = {
      {"third idle period", kNoon, 60, "Keyboard input time has expired!", 184000, 185000},
      {"inactivity across midnight", 86400 - 60, 60, "Keyboard input time has expired!", 184000, 185000},
      {"time limit", kNoon, 1, "Sorry, your time has expired!", 61000, 61200},
      {"time limit after two idle periods", kNoon, 3, "Sorry, your time has expired!", 181000, 181200},
      {"no time at all", kNoon, 0, "Sorry, your time has expired!", 1000, 1100},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    testing_support::FakeClock fresh;
    clock = fresh;
    SetUp();
    StartAt(c.start);
    doorkit::Session.TimeLimit = c.time_limit;
    const KeyOutcome outcome = ReadKey();
    ASSERT_TRUE(outcome.exit_code.has_value());
    EXPECT_EQ(*outcome.exit_code, 0);
    EXPECT_TRUE(WindowShows(c.message));
    EXPECT_EQ(clock.Delays(), 1) << "a one-second pause before the end";
    EXPECT_GE(clock.ElapsedMs(), c.min_elapsed_ms);
    EXPECT_LE(clock.ElapsedMs(), c.max_elapsed_ms);
    const platform::screen::Cell& cell = platform::screen::LocalScreen().At(1, 22);
    EXPECT_EQ(cell.attr & 0x0F, 14) << "yellow";
  }
}

TEST_F(KeyInputTest, StatusBarIsRedrawnAfterEachIdleMinute) {
  auto status_rows = [] {
    return platform::screen::LocalScreen().RowText(24) + platform::screen::LocalScreen().RowText(25);
  };
  std::string at_start;
  std::string before_first_period;
  std::string after_first_period;
  script = [&] {
    const int64_t ms = clock.ElapsedMs();
    if (at_start.empty()) at_start = status_rows();
    if (ms >= 60000 && ms < 60055) before_first_period = status_rows();
    if (ms >= 62000 && ms < 62055) {
      after_first_period = status_rows();
      keyboard.Type("k");
    }
  };
  ASSERT_TRUE(ReadKey().key.has_value());
  EXPECT_EQ(before_first_period, at_start) << "nothing redraws within the minute";
  EXPECT_NE(after_first_period, at_start) << "time on and time left shown anew";
}

TEST_F(KeyInputTest, SysopKeyRestartsTheWaitWithAFreshIdleAllowance) {
  doorkit::Session.TimeLimit = 60;
  script = [this] {
    if (clock.ElapsedMs() >= 150000 && clock.ElapsedMs() < 150055)
      keyboard.PressExtended(platform::bios::kScanF7);
  };
  const KeyOutcome outcome = ReadKey();
  ASSERT_TRUE(outcome.exit_code.has_value());
  EXPECT_TRUE(WindowShows("Keyboard input time has expired!"));
  EXPECT_GE(clock.ElapsedMs(), 150000 + 184000);
  EXPECT_LE(clock.ElapsedMs(), 150000 + 185100);
  EXPECT_EQ(doorkit::Session.TimeLimit, 65) << "the sysop key was carried out, not returned";
}

TEST_F(KeyInputTest, ExtendedKeyNeverReachesTheCaller) {
  keyboard.PressExtended(platform::bios::kScanF6);
  keyboard.Type("z");
  const KeyOutcome outcome = ReadKey();
  ASSERT_TRUE(outcome.key.has_value());
  EXPECT_EQ(*outcome.key, 'z');
  EXPECT_EQ(doorkit::Session.TimeLimit, 55);
}

TEST_F(KeyInputTest, TerminationSignalEndsTheWait) {
  // The statement runs in a child process, so neither the signal handlers nor the raised signal
  // touch the other tests. The child exits with 0 only if the read ended the program with code 0;
  // a returned key leaves exit_code empty and gives 1.
  EXPECT_EXIT(
      {
        platform::InstallTerminationSignals();
        script = [] { raise(SIGTERM); };
        const KeyOutcome outcome = ReadKey();
        std::_Exit(outcome.exit_code == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(KeyInputTest, ReadLineEditsEchoesAndStopsAtCarriageReturn) {
  struct Case {
    const char* keys;
    const char* line;
    const char* shown;  // row 1 after the line
  };
  const Case cases[] = {
      {"12\b5\r", "15", "15"},
      {"\b\ba\r", "a", "a"},
      {"ab\b\b\b\r", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    SetUp();
    keyboard.Type(c.keys);
    EXPECT_EQ(doorkit::DoorReadLine(), c.line);
    std::string row = platform::screen::LocalScreen().RowText(1);
    row.erase(row.find_last_not_of(' ') + 1);
    EXPECT_EQ(row, c.shown);
    EXPECT_EQ(platform::screen::Crt().WhereY(), 2) << "CR LF after the line";
    EXPECT_EQ(platform::screen::Crt().WhereX(), 1);
  }
}

TEST_F(KeyInputTest, ReadLineKeepsAtMost255Characters) {
  keyboard.Type(std::string(300, 'x') + "\r");
  const std::string line = doorkit::DoorReadLine();
  EXPECT_EQ(line, std::string(255, 'x'));
}

// The bytes without the colour sequences that line ends carry.
std::string WithoutColour(const std::string& sent) {
  std::string plain;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    if (sent[i] == '\x1B') {
      // A sequence is taken to run from ESC to the next 'm'. One without an end drops the rest of
      // the text.
      const std::size_t end = sent.find('m', i);
      if (end == std::string::npos) break;
      // The loop's own increment then steps past the 'm'.
      i = end;
      continue;
    }
    plain.push_back(sent[i]);
  }
  return plain;
}

// A caller on COM1 at 2400 bit/s through a line in memory.
class RemoteKeyInputTest : public KeyInputTest {
 protected:
  void SetUp() override {
    KeyInputTest::SetUp();
    ASSERT_TRUE(line.OpenForRemoteCaller(2400));
  }
  void TearDown() override {
    doorkit::ComClose();
    KeyInputTest::TearDown();
  }

  // Bytes from the caller, each chunk so many milliseconds after the one before.
  struct Chunk {
    int64_t after_ms;
    std::string bytes;
  };
  // A fresh session on a fresh clock (no colour sequences around a line's end) whose
  // caller sends chunks on time, the first at once; what was sent before is taken.
  void FreshSessionSending(const std::vector<Chunk>& chunks) {
    testing_support::FakeClock fresh;
    clock = fresh;
    SetUp();
    doorkit::Session.AnsiOn = false;
    doorkit::ResetCallerKeys();
    chunks_ = chunks;
    chunks_sent_ = 0;
    due_ms_ = 0;
    const auto feed = [this] {
      while (chunks_sent_ < chunks_.size() && clock.ElapsedMs() >= due_ms_ + chunks_[chunks_sent_].after_ms) {
        due_ms_ += chunks_[chunks_sent_].after_ms;
        line.Inject(chunks_[chunks_sent_].bytes);
        ++chunks_sent_;
      }
    };
    feed();
    script = feed;
    line.TakeSent();
  }
  bool AllChunksSent() const { return chunks_sent_ == chunks_.size(); }

  testing_support::SerialMemoryLine line{1};

 private:
  std::vector<Chunk> chunks_;
  std::size_t chunks_sent_ = 0;
  int64_t due_ms_ = 0;
};

TEST_F(RemoteKeyInputTest, NoCarrierAtTheStartOfAWaitEndsAtOnce) {
  line.SetCarrier(false);
  keyboard.Type("k");  // not even a waiting key is taken
  const KeyOutcome outcome = ReadKey();
  ASSERT_TRUE(outcome.exit_code.has_value());
  EXPECT_EQ(*outcome.exit_code, 0);
  EXPECT_EQ(clock.Delays(), 0) << "no pause on carrier loss";
  EXPECT_TRUE(WindowShows("Loss of Carrier Detected!  Returning to BBS!"));
}

TEST_F(RemoteKeyInputTest, CarrierDropDuringTheWaitIsSeenAtTheNextWait) {
  script = [this] {
    // The drop at 10 seconds does not stop the running wait, and the byte at 20 seconds is still
    // returned. Carrier is checked when a wait begins, so the second read ends the program.
    if (clock.ElapsedMs() >= 10000 && clock.ElapsedMs() < 10055) line.SetCarrier(false);
    if (clock.ElapsedMs() >= 20000 && clock.ElapsedMs() < 20055) line.Inject("x");
  };
  const KeyOutcome first = ReadKey();
  ASSERT_TRUE(first.key.has_value());
  EXPECT_EQ(*first.key, 'x');
  const KeyOutcome second = ReadKey();
  ASSERT_TRUE(second.exit_code.has_value());
  EXPECT_TRUE(WindowShows("Loss of Carrier Detected!  Returning to BBS!"));
}

TEST_F(RemoteKeyInputTest, LocalKeyWinsAndModemBytesComeUnchanged) {
  // The length 3 keeps the NUL. From the modem, NUL and ESC are ordinary bytes and do not start an
  // extended key.
  line.Inject(std::string("m\0\x1B", 3));
  keyboard.Type("k");
  const char expected[] = {'k', 'm', '\0', '\x1B'};
  for (char key : expected) {
    SCOPED_TRACE(testing::Message() << "key " << int{key});
    const KeyOutcome outcome = ReadKey();
    ASSERT_TRUE(outcome.key.has_value());
    EXPECT_EQ(*outcome.key, key);
  }
}

TEST_F(RemoteKeyInputTest, LocalSessionNeverReadsTheModem) {
  doorkit::Session.BaudRate = 0;
  line.Inject("m");
  line.SetCarrier(false);
  script = [this] {
    if (clock.ElapsedMs() >= 5000 && clock.ElapsedMs() < 5055) keyboard.Type("k");
  };
  const KeyOutcome outcome = ReadKey();
  ASSERT_TRUE(outcome.key.has_value());
  EXPECT_EQ(*outcome.key, 'k');
  EXPECT_TRUE(doorkit::ComCharReady()) << "the modem byte stays in the ring";
}

TEST_F(RemoteKeyInputTest, ReadLineEchoesToTheCaller) {
  line.Inject("12\b5\r");
  line.TakeSent();
  EXPECT_EQ(doorkit::DoorReadLine(), "15");
  EXPECT_EQ(WithoutColour(line.TakeSent()), "12\b5\r\n");
}

// Line input from a caller whose terminal sends DEL for Backspace and escape sequences
// for its arrow and function keys, the bytes split across reads as a network splits
// them. Each row: the chunks with the milliseconds before each, the line read, and
// every byte the caller got back.
TEST_F(RemoteKeyInputTest, ReadLineTakesTodaysTerminalKeys) {
  struct Case {
    const char* name;
    std::vector<Chunk> chunks;
    std::string line;
    int32_t amount;  // what the line stands for as an amount (text that is no number: 0)
    std::string echo;
  };
  const std::string esc = "\x1B";
  const Case cases[] = {
      {"BS", {{0, "12\b5\r"}}, "15", 15, "12\b5\r\n"},
      {"DEL", {{0, "12\x7F" "5\r"}}, "15", 15, "12\b5\r\n"},
      {"DEL on an empty line", {{0, "\x7F\x7F" "7\r"}}, "7", 7, "7\r\n"},
      {"DEL twice, then more", {{0, "123\x7F\x7F"}, {300, "4\r"}}, "14", 14, "123\b\b4\r\n"},
      {"arrow up, CSI, one read", {{0, "1" + esc + "[A2\r"}}, "12", 12, "12\r\n"},
      {"arrow left split in three", {{0, "1" + esc}, {100, "["}, {100, "D2\r"}}, "12", 12, "12\r\n"},
      {"arrow right, SS3 form, split", {{0, "3" + esc + "O"}, {200, "C\r"}}, "3", 3, "3\r\n"},
      {"F1, SS3", {{0, "4" + esc + "OP\r"}}, "4", 4, "4\r\n"},
      {"F7 split inside its digits", {{0, "5" + esc + "[1"}, {150, "8~\r"}}, "5", 5, "5\r\n"},
      {"ctrl-right with parameters", {{0, "6" + esc + "[1;5C\r"}}, "6", 6, "6\r\n"},
      {"Linux console F1", {{0, esc + "[[A8\r"}}, "8", 8, "8\r\n"},
      {"Alt-d", {{0, esc + "d9\r"}}, "9", 9, "9\r\n"},
      {"Alt-Backspace", {{0, "9" + esc + "\x7F\r"}}, "9", 9, "9\r\n"},
      {"lone ESC, then Enter later", {{0, "1" + esc}, {1000, "\r"}}, "1" + esc, 0, "1" + esc + "\r\n"},
      {"lone ESC with Enter in the same read", {{0, "1" + esc + "\r"}}, "1" + esc, 0, "1" + esc + "\r\n"},
      {"ESC alone past its half second, then [", {{0, "1" + esc}, {600, "[2\r"}}, "1" + esc + "[2", 0,
       "1" + esc + "[2\r\n"},
      {"a sequence cut short is dropped", {{0, esc + "["}, {1000, "7\r"}}, "7", 7, "7\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshSessionSending(c.chunks);
    const std::string read = doorkit::DoorReadLine();
    EXPECT_EQ(read, c.line);
    int32_t amount = 0;
    if (!platform::dos::ParseNumber(read, amount)) amount = 0;
    EXPECT_EQ(amount, c.amount);
    EXPECT_TRUE(AllChunksSent()) << "the line ended before every chunk came";
    EXPECT_EQ(line.TakeSent(), c.echo);
    script = nullptr;
    TearDown();
  }
}

// The echo of a key leaves before the door waits for the next one, but keys that came
// in one packet (an amount and Enter, typed ahead) are echoed in one write: no flush
// while the next key is already there.
TEST_F(RemoteKeyInputTest, EchoOfKeysThatCameTogetherLeavesInOneWrite) {
  struct Case {
    const char* name;
    std::vector<Chunk> chunks;
    int flushes;
  };
  const Case cases[] = {
      {"in one packet", {{0, "12\r"}}, 0},
      {"one key at a time", {{0, "1"}, {100, "2"}, {100, "\r"}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshSessionSending(c.chunks);
    const int before = line.Flushes();
    EXPECT_EQ(doorkit::DoorReadLine(), "12");
    EXPECT_EQ(line.Flushes() - before, c.flushes);
    EXPECT_EQ(line.TakeSent(), "12\r\n");
    script = nullptr;
    TearDown();
  }
}

// Escape sequences are no keys, so they do not hold off the limits: bytes of them are
// taken under the same watch as an idle pass (the key behind them never comes).
TEST_F(RemoteKeyInputTest, EscapeSequencesHoldOffNoLimit) {
  doorkit::Session.TimeLimit = 0;
  line.Inject("\x1B[A\x1B[B5");
  const KeyOutcome outcome = ReadKey();
  ASSERT_TRUE(outcome.exit_code.has_value());
  EXPECT_TRUE(WindowShows("Sorry, your time has expired!"));
}

// A caller who holds the line while the door sends: by XOFF, or by reading nothing
// (the transmitter never empties). The wait to send watches what a key wait watches.
class SendWaitTest : public RemoteKeyInputTest {
 protected:
  void SetUp() override {
    RemoteKeyInputTest::SetUp();
    platform::ResetExitProcs();
    doorkit::SuperviseSendWaits();
  }
  void TearDown() override {
    doorkit::ComSetSendWaitCheck(nullptr);
    platform::ResetExitProcs();
    RemoteKeyInputTest::TearDown();
  }
  enum class Hold { Xoff, FullTransmitter };
  void HoldTheLine(Hold hold) {
    if (hold == Hold::Xoff) {
      line.Inject("\x13");
    } else {
      line.SetTransmitReady(false);
    }
  }
  void ReleaseTheLine(Hold hold) {
    if (hold == Hold::Xoff) {
      line.Inject("\x11");
    } else {
      line.SetTransmitReady(true);
    }
  }
  std::optional<int> Send(const std::string& text) {
    return testing_support::RunToHalt([&] { doorkit::ComSendString(text); });
  }
};

TEST_F(SendWaitTest, TimeLimitInactivityAndF9EndAStalledSend) {
  struct Case {
    const char* name;
    int16_t time_limit;
    bool press_f9;
    const char* message;  // nullptr: none
    int64_t min_elapsed_ms;
    int64_t max_elapsed_ms;
  };
  const Case cases[] = {
      {"time limit", 1, false, "Sorry, your time has expired!", 60000, 64000},
      {"inactivity", 60, false, "Keyboard input time has expired!", 183000, 187000},
      {"F9", 60, true, nullptr, 5000, 5100},
  };
  for (const Hold hold : {Hold::Xoff, Hold::FullTransmitter}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (hold == Hold::Xoff ? " under XOFF" : " with a full transmitter"));
      testing_support::FakeClock fresh;
      clock = fresh;
      SetUp();
      doorkit::Session.TimeLimit = c.time_limit;
      HoldTheLine(hold);
      script = [&] {
        if (c.press_f9 && clock.ElapsedMs() >= 5000 && keyboard.Empty())
          keyboard.PressExtended(platform::bios::kScanF9);
      };
      const std::optional<int> exit_code = Send("The menu");
      ASSERT_TRUE(exit_code.has_value()) << "the send ended the door";
      EXPECT_EQ(*exit_code, 0);
      if (c.message != nullptr) {
        EXPECT_TRUE(WindowShows(c.message));
      }
      EXPECT_GE(clock.ElapsedMs(), c.min_elapsed_ms);
      EXPECT_LE(clock.ElapsedMs(), c.max_elapsed_ms);
      ReleaseTheLine(hold);
      TearDown();
    }
  }
}

// Keys of the sysop typed while the door waits to send are carried out, and an
// ordinary key is kept for the next key read; the send goes on once the line is free.
TEST_F(SendWaitTest, LocalKeysDuringAStalledSendAreNotLost) {
  doorkit::Session.TimeLimit = 60;
  HoldTheLine(Hold::Xoff);
  script = [this] {
    const int64_t ms = clock.ElapsedMs();
    if (ms >= 1000 && ms < 1010) keyboard.PressExtended(platform::bios::kScanF7);
    if (ms >= 2000 && ms < 2010) keyboard.Type("k");
    if (ms >= 3000 && ms < 3010) ReleaseTheLine(Hold::Xoff);
  };
  line.TakeSent();
  EXPECT_FALSE(Send("menu").has_value());
  EXPECT_EQ(line.TakeSent(), "menu");
  EXPECT_EQ(doorkit::Session.TimeLimit, 65);
  script = nullptr;
  const KeyOutcome outcome = ReadKey();
  ASSERT_TRUE(outcome.key.has_value());
  EXPECT_EQ(*outcome.key, 'k');
}

// Once the door is ending, a caller who still holds the line gets about a second to
// take the last bytes; then they are given up, so the exit procedure runs on.
TEST_F(SendWaitTest, EndingDoorGivesAHeldLineAboutASecond) {
  HoldTheLine(Hold::FullTransmitter);
  platform::RunExitProcs();  // the door's end has begun
  // Taken after the exit procedures, so their own time is not counted. A second for each byte
  // would give about 3000 ms, well over the upper bound.
  const int64_t start = clock.ElapsedMs();
  EXPECT_FALSE(Send("bye").has_value());
  EXPECT_GE(clock.ElapsedMs() - start, 900);
  EXPECT_LE(clock.ElapsedMs() - start, 1200) << "all three bytes within the one second";
  EXPECT_EQ(line.Sent().find("bye"), std::string::npos);
}

}  // namespace
