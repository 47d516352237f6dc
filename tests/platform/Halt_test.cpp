// Program end: exit procedures run once, last registered first, on every way out of
// RunProgram.
#include "platform/Halt.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// Exit procedures take no arguments and return nothing, so each leaves its letter here and the
// string shows the order of the runs.
std::string trace;

class HaltTest : public ::testing::Test {
 protected:
  // The list of exit procedures outlives a single test, so it is emptied before and after each
  // one.
  void SetUp() override {
    platform::ResetExitProcs();
    trace.clear();
  }
  void TearDown() override { platform::ResetExitProcs(); }
};

void ProcA() { trace += "A"; }
void ProcB() { trace += "B"; }
void HaltingProc() {
  // The letter is added first because Halt does not return.
  trace += "H";
  platform::Halt(3);
}

int ReturnsSeven(int, char**) { return 7; }
int HaltsWithFive(int, char**) {
  platform::Halt(5);
}
int Throws(int, char**) { throw std::runtime_error("range check"); }
// An int is not derived from std::exception, so a handler for that type alone would let it
// through.
int ThrowsOther(int, char**) { throw 42; }

struct EndCase {
  const char* name;
  int (*body)(int, char**);
  int expected_code;
};

TEST_F(HaltTest, EveryEndRunsExitProcsOnceLastFirst) {
  const EndCase cases[] = {
      {"normal return", ReturnsSeven, 7},
      {"halt", HaltsWithFive, 5},
      {"run-time error", Throws, 255},
      {"foreign exception", ThrowsOther, 255},
  };
  for (const EndCase& end : cases) {
    SCOPED_TRACE(end.name);
    platform::ResetExitProcs();
    trace.clear();
    platform::AddExitProc(ProcA);
    platform::AddExitProc(ProcB);
    EXPECT_EQ(platform::RunProgram(end.body, 0, nullptr), end.expected_code);
    EXPECT_EQ(trace, "BA");
    platform::RunExitProcs();
    EXPECT_EQ(trace, "BA") << "a second run must do nothing";
  }
}

TEST_F(HaltTest, HaltInsideExitProcRunsNothingTwiceAndTheRestStillRun) {
  platform::AddExitProc(ProcA);
  platform::AddExitProc(HaltingProc);
  platform::AddExitProc(ProcB);
  // The body halts with 5, B runs, and the next procedure halts with 3. A still runs after that,
  // and the first code, 5, is the one returned.
  EXPECT_EQ(platform::RunProgram(HaltsWithFive, 0, nullptr), 5);
  EXPECT_EQ(trace, "BHA");
}

}  // namespace
