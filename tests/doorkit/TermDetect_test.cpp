// Terminal detection against a memory line and the fake clock: the queries, the
// time-outs in ticks, what stays in the ring, and carrier loss during the wait.
#include "doorkit/TermDetect.h"

#include <gtest/gtest.h>

#include "doorkit/Serial.h"
#include "doorkit/Session.h"
#include "platform/Halt.h"
#include "support/platform/FakeClock.h"
#include "support/doorkit/SerialMemoryLine.h"
#include "support/platform/RunToHalt.h"

namespace {

using testing_support::FakeClock;
using testing_support::SerialMemoryLine;

// Runs the detection over an in-memory line on port 1, with a fake clock that moves as the code
// waits. A detector sends its query and waits for a first byte until its time is up; AnswerAfter
// injects the reply from inside that wait, and Ring drains what was left unread. Session is shared
// beyond a single test, so the fixture saves it and puts it back.
const std::string kAnsiQuery = "\x1b[6n\b \b\b \b\b \b\b \b";
// Each query ends in one backspace, space, backspace for every byte before it, three here and four
// for the ANSI query, which blanks it on a terminal that prints it.
const std::string kRipQuery = "\x1b[!\b \b\b \b\b \b";

class TermDetectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Session;
    Session.BaudRate = 9600;
    Session.AnsiOn = true;
    ComOpen(1);
  }
  void TearDown() override {
    clock.on_wait = nullptr;
    ComClose();
    Session = saved_;
  }
  // Answers once the query went out, after the given fake milliseconds.
  void AnswerAfter(int64_t ms, std::string answer) {
    // The time runs from this call, not from the query. The reply has to come during the wait,
    // since AnsiDetect discards input that is already there.
    clock.on_wait = [this, ms, answer, start = clock.ElapsedMs()] {
      if (!answered_ && clock.ElapsedMs() - start >= ms) {
        answered_ = true;
        line.Inject(answer);
      }
    };
  }
  std::string Ring() {
    std::string got;
    while (ComCharReady()) got.push_back(static_cast<char>(ComReadChar()));
    return got;
  }

  SessionRecord saved_;
  FakeClock clock;
  testing_support::ScopedFakeClock scoped{clock};
  SerialMemoryLine line{1};
  bool answered_ = false;
};

TEST_F(TermDetectTest, LocalSessionAnswersAtOnceAndSendsNothing) {
  Session.BaudRate = 0;
  EXPECT_TRUE(AnsiDetect());
  EXPECT_FALSE(RipDetect());
  EXPECT_EQ(line.Sent(), "");
  EXPECT_EQ(clock.ElapsedMs(), 0);
}

TEST_F(TermDetectTest, AnsiAnswerIsSwallowedAndTypeAheadDiscardedFirst) {
  line.Inject("typed ahead");
  AnswerAfter(500, "\x1b[12;40R");
  EXPECT_TRUE(AnsiDetect());
  EXPECT_EQ(line.Sent(), kAnsiQuery);
  EXPECT_EQ(Ring(), "") << "neither the type-ahead nor the answer is left";
}

TEST_F(TermDetectTest, RipAnswerNotStartingWithRLeavesTheRestInTheRing) {
  AnswerAfter(100, "XYZ");
  EXPECT_FALSE(RipDetect());
  EXPECT_EQ(line.Sent(), kRipQuery);
  EXPECT_EQ(Ring(), "YZ");
}

TEST_F(TermDetectTest, RipAnswerStartingWithRIsTrue) {
  AnswerAfter(100, "RIPSCRIP015400");
  EXPECT_TRUE(RipDetect());
  EXPECT_EQ(Ring(), "");
}

TEST_F(TermDetectTest, TimeOutIsThreeSecondsOfTicksFromTwentyFourHundredAndSixBelow) {
  struct Case {
    int32_t baud;
    int ticks;
  };
  for (const Case c : {Case{2400, 54}, Case{9600, 54}, Case{1200, 108}, Case{300, 108}}) {
    SCOPED_TRACE(c.baud);
    Session.BaudRate = c.baud;
    const uint16_t start = clock.Ticks();
    EXPECT_FALSE(AnsiDetect());
    // The cast keeps the difference right when the 16-bit tick count wraps. At about 18.2 ticks a
    // second, 54 ticks are just under three seconds.
    EXPECT_EQ(static_cast<uint16_t>(clock.Ticks() - start), c.ticks);
  }
}

TEST_F(TermDetectTest, AnswerJustInsideTheWaitCountsAndJustOutsideDoesNot) {
  Session.BaudRate = 2400;
  // 54 ticks last about 2966 ms, so 2800 ms falls inside the wait and 3200 ms outside.
  AnswerAfter(2800, "\x1b[1;1R");
  EXPECT_TRUE(AnsiDetect());
  // Without this reset the hook would hold back the second answer, and the test would pass for the
  // wrong reason.
  answered_ = false;
  AnswerAfter(3200, "\x1b[1;1R");
  EXPECT_FALSE(AnsiDetect());
}

TEST_F(TermDetectTest, WaitRemoteByteReturnsTheByteOrMinusOne) {
  line.Inject("\xfe");
  // The byte comes back unsigned, as 254, so no byte value can be mistaken for -1.
  EXPECT_EQ(WaitRemoteByte(1), 0xFE);
  EXPECT_EQ(WaitRemoteByte(1), -1);
  EXPECT_GT(clock.Idles(), 0) << "each pass gives the slice away";
}

TEST_F(TermDetectTest, CarrierLossDuringTheWaitEndsTheProgram) {
  clock.on_wait = [this] { line.SetCarrier(false); };
  EXPECT_EQ(testing_support::RunToHalt([] { WaitRemoteByte(3); }), 0);
}

}  // namespace
