// Terminal detection against a memory line and the fake clock: the queries, the
// time-outs in ticks, what stays in the ring, carrier loss during the wait, and the
// sysop's setting that spares the RIPscrip query.
#include "doorkit/TermDetect.h"

#include <gtest/gtest.h>

#include "doorkit/Serial.h"
#include "doorkit/Session.h"
#include "platform/Halt.h"
#include "platform/dos/Setting.h"
#include "support/platform/ScopedEnv.h"
#include "support/platform/ScratchDir.h"
#include "support/platform/FakeClock.h"
#include "support/doorkit/SerialMemoryLine.h"
#include "support/platform/RunToHalt.h"

namespace {

using testing_support::FakeClock;
using testing_support::ScratchDir;
using testing_support::SerialMemoryLine;

// Plays the remote terminal for the detection code: a memory line stands in for the serial port
// and a fake clock for time. A test usually arranges an answer, calls a detection function, then
// checks the result, the bytes sent, the ticks spent and what is left in the receive ring. Answers
// are injected from the clock's wait callback, so they arrive only while the code under test is
// waiting. The session, the clock callback and the answered_ flag carry state between calls, so
// tests that detect more than once must reset them.
const std::string kAnsiQuery = "\x1b[6n\b \b\b \b\b \b\b \b";
// After each query come as many backspace-space-backspace groups as it has bytes, four for the
// ANSI query and three here, which wipe it from a terminal that printed it.
const std::string kRipQuery = "\x1b[!\b \b\b \b\b \b";

class TermDetectTest : public ::testing::Test {
 protected:
  // The session is global, so it is saved here and put back in TearDown. A speed other than 0
  // makes it remote; with 0 nothing would be sent. The port opened must be the one the memory line
  // serves.
  void SetUp() override {
    saved_ = doorkit::Session;
    doorkit::Session.BaudRate = 9600;
    doorkit::Session.AnsiOn = true;
    doorkit::ComOpen(1);
  }
  // The callback goes first, so that closing the port cannot trigger a late answer or carrier
  // change.
  void TearDown() override {
    clock.on_wait = nullptr;
    doorkit::ComClose();
    doorkit::Session = saved_;
  }
  // Answers once the query went out, after the given fake milliseconds.
  void AnswerAfter(int64_t ms, std::string answer) {
    // The delay counts from this call, not from the query. The callback runs on every wait, and
    // answered_ lets it inject only once; a test that arranges a second answer must clear the flag
    // first.
    clock.on_wait = [this, ms, answer, start = clock.ElapsedMs()] {
      if (!answered_ && clock.ElapsedMs() - start >= ms) {
        answered_ = true;
        line.Inject(answer);
      }
    };
  }
  // Reading empties the ring, so a second call returns only what has arrived since.
  std::string Ring() {
    std::string got;
    while (doorkit::ComCharReady()) got.push_back(static_cast<char>(doorkit::ComReadChar()));
    return got;
  }

  doorkit::SessionRecord saved_;
  // The order matters: the clock is built before the guard that installs it and destroyed after
  // it, and the line goes away first.
  FakeClock clock;
  testing_support::ScopedFakeClock scoped{clock};
  SerialMemoryLine line{1};
  bool answered_ = false;
};

TEST_F(TermDetectTest, LocalSessionAnswersAtOnceAndSendsNothing) {
  doorkit::Session.BaudRate = 0;
  EXPECT_TRUE(doorkit::AnsiDetect());
  EXPECT_FALSE(doorkit::RipDetect());
  EXPECT_EQ(line.Sent(), "");
  EXPECT_EQ(clock.ElapsedMs(), 0);
}

// The type-ahead must be dropped before the wait, or its first byte would be taken for the
// terminal's answer.
TEST_F(TermDetectTest, AnsiAnswerIsSwallowedAndTypeAheadDiscardedFirst) {
  line.Inject("typed ahead");
  AnswerAfter(500, "\x1b[12;40R");
  EXPECT_TRUE(doorkit::AnsiDetect());
  EXPECT_EQ(line.Sent(), kAnsiQuery);
  EXPECT_EQ(Ring(), "") << "neither the type-ahead nor the answer is left";
}

// One byte decides: X is read and rejected, and YZ stays for the next reader. After an R the
// remainder is thrown away as well, as the next test shows.
TEST_F(TermDetectTest, RipAnswerNotStartingWithRLeavesTheRestInTheRing) {
  AnswerAfter(100, "XYZ");
  EXPECT_FALSE(doorkit::RipDetect());
  EXPECT_EQ(line.Sent(), kRipQuery);
  EXPECT_EQ(Ring(), "YZ");
}

TEST_F(TermDetectTest, RipAnswerStartingWithRIsTrue) {
  AnswerAfter(100, "RIPSCRIP015400");
  EXPECT_TRUE(doorkit::RipDetect());
  EXPECT_EQ(Ring(), "");
}

TEST_F(TermDetectTest, TimeOutIsThreeSecondsOfTicksFromTwentyFourHundredAndSixBelow) {
  struct Case {
    int32_t baud;
    int ticks;
  };
  for (const Case c : {Case{2400, 54}, Case{9600, 54}, Case{1200, 108}, Case{300, 108}}) {
    SCOPED_TRACE(c.baud);
    doorkit::Session.BaudRate = c.baud;
    // Ticks are kept in 16 bits, and casting the difference back to uint16_t keeps it right when
    // the counter wraps.
    const uint16_t start = clock.Ticks();
    EXPECT_FALSE(doorkit::AnsiDetect());
    EXPECT_EQ(static_cast<uint16_t>(clock.Ticks() - start), c.ticks);
  }
}

// At the PC's rate of about 18.2 ticks a second, 54 ticks last about 2.97 s, so 2800 ms falls
// inside the wait and 3200 ms outside.
TEST_F(TermDetectTest, AnswerJustInsideTheWaitCountsAndJustOutsideDoesNot) {
  doorkit::Session.BaudRate = 2400;
  AnswerAfter(2800, "\x1b[1;1R");
  EXPECT_TRUE(doorkit::AnsiDetect());
  answered_ = false;
  AnswerAfter(3200, "\x1b[1;1R");
  EXPECT_FALSE(doorkit::AnsiDetect());
}

TEST_F(TermDetectTest, WaitRemoteByteReturnsTheByteOrMinusOne) {
  line.Inject("\xfe");
  // The byte must come back unsigned: as a signed char, 0xFE would turn into -2. This keeps -1
  // free to mean that nothing came.
  EXPECT_EQ(doorkit::WaitRemoteByte(1), 0xFE);
  EXPECT_EQ(doorkit::WaitRemoteByte(1), -1);
  EXPECT_GT(clock.Idles(), 0) << "each pass gives the slice away";
}

TEST_F(TermDetectTest, CarrierLossDuringTheWaitEndsTheProgram) {
  // Carrier drops at the first wait, so the halt must come from inside the waiting loop.
  clock.on_wait = [this] { line.SetCarrier(false); };
  EXPECT_EQ(testing_support::RunToHalt([] { doorkit::WaitRemoteByte(3); }), 0);
}

// MINVAULT_RIP: the query (3 s of ticks when nobody answers) stays the default; never
// and dropfile send nothing and wait for nothing, dropfile giving RIPscrip exactly when
// the drop file said so in a remote session.
TEST_F(TermDetectTest, TheRipSettingDecidesWhetherTheTerminalIsAsked) {
  // The rows cross the setting with the other inputs. Under query the drop file's word is ignored;
  // under dropfile a terminal ready to answer is not asked; at speed 0 the result is false under
  // any setting. Case in the value does not matter.
  const struct {
    const char* value;  // nullptr: unset
    int32_t baud;
    bool drop_file_rip;
    bool answers_rip;
    bool rip;
    bool asked;
  } cases[] = {
      {nullptr, 9600, false, false, false, true},  {nullptr, 9600, false, true, true, true},
      {"query", 9600, true, false, false, true},   {"Query", 9600, false, true, true, true},
      {"never", 9600, true, true, false, false},   {"NEVER", 9600, false, false, false, false},
      {"dropfile", 9600, true, false, true, false}, {"dropfile", 9600, false, true, false, false},
      {"DropFile", 0, true, false, false, false},  {"never", 0, false, false, false, false},
      {nullptr, 0, true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value ? c.value : "(unset)") + " at " + std::to_string(c.baud) +
                 (c.drop_file_rip ? ", drop file says RIP" : "") + (c.answers_rip ? ", terminal answers R" : ""));
    testing_support::ScopedEnv setting("MINVAULT_RIP", c.value ? std::optional<std::string>(c.value) : std::nullopt);
    doorkit::Session.BaudRate = c.baud;
    doorkit::Session.DropFileRip = c.drop_file_rip;
    answered_ = false;
    // With answered_ cleared, the previous row's callback would answer again, so it must go before
    // a row in which the terminal stays silent.
    clock.on_wait = nullptr;
    if (c.answers_rip) AnswerAfter(200, "RIPSCRIP015400");
    line.TakeSent();
    const uint16_t start = clock.Ticks();
    const int64_t start_ms = clock.ElapsedMs();
    std::string problem;
    EXPECT_EQ(doorkit::RipByTerminal(doorkit::ReadRipSetting(problem)), c.rip);
    EXPECT_EQ(problem, "");
    const uint16_t ticks = static_cast<uint16_t>(clock.Ticks() - start);
    if (c.asked) {
      EXPECT_EQ(line.TakeSent(), kRipQuery);
      if (!c.answers_rip) {
        EXPECT_EQ(ticks, 54) << "three seconds of ticks for no answer";
      }
    } else {
      EXPECT_EQ(line.TakeSent(), "");
      EXPECT_EQ(ticks, 0) << "no wait at all";
      // Milliseconds are compared too, since a wait shorter than one tick might not show in the
      // tick count.
      EXPECT_EQ(clock.ElapsedMs(), start_ms);
    }
    // Leftover bytes are drained so that the next row starts with an empty ring.
    Ring();
  }
}

// The setting may stand in the configuration file too; the environment wins.
TEST_F(TermDetectTest, TheRipSettingCanStandInTheConfigurationFile) {
  // The environment wins over the file, so a value inherited from the shell would hide the one
  // under test.
  testing_support::ScopedEnv unset("MINVAULT_RIP", std::nullopt);
  testing_support::ScratchDir scratch;
  ScratchDir::Write(scratch.Path("minvault.cfg"),
                    "GAP\r\n.\\\r\nBBS\r\nSysop\r\n0\r\nnode1\\\r\n30\r\nMINVAULT_RIP=never\r\n");
  std::string error;
  ASSERT_TRUE(platform::dos::LoadConfigSettings(scratch.Path("minvault.cfg"), error)) << error;
  std::string problem;
  EXPECT_EQ(doorkit::ReadRipSetting(problem), doorkit::RipSetting::Never);
  {
    testing_support::ScopedEnv set("MINVAULT_RIP", "dropfile");
    EXPECT_EQ(doorkit::ReadRipSetting(problem), doorkit::RipSetting::DropFile);
  }
  // The loaded settings outlive this test unless cleared, and with both sources gone the default
  // returns.
  platform::dos::ClearConfigSettings();
  EXPECT_EQ(doorkit::ReadRipSetting(problem), doorkit::RipSetting::Query);
  EXPECT_EQ(problem, "");
}

TEST_F(TermDetectTest, AnUnknownRipSettingAsksTheTerminalAndSaysWhy) {
  // Parsing is strict: an empty value or a trailing space is refused, not trimmed. ReadRipSetting
  // turns a refusal into Query and reports it through problem, which stays empty for a valid or
  // unset value.
  EXPECT_EQ(doorkit::ParseRipSetting("sometimes"), std::nullopt);
  EXPECT_EQ(doorkit::ParseRipSetting(""), std::nullopt);
  EXPECT_EQ(doorkit::ParseRipSetting("dropfile "), std::nullopt);
  testing_support::ScopedEnv setting("MINVAULT_RIP", "no");
  std::string problem;
  EXPECT_EQ(doorkit::ReadRipSetting(problem), doorkit::RipSetting::Query);
  EXPECT_EQ(problem, "MINVAULT_RIP is not query, never or dropfile; the terminal is asked");
  EXPECT_EQ(line.Sent(), "") << "reading the setting sends nothing";
}

}  // namespace
