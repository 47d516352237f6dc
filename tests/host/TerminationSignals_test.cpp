// Termination signals become a halt with code 0, and the handler wakes the host's wait.
#include "platform/Halt.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <optional>

#include "host/WaitSet.h"
#include "support/platform/RunToHalt.h"

namespace {

class HaltTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::ResetExitProcs(); }
  void TearDown() override { platform::ResetExitProcs(); }
};

TEST_F(HaltTest, TerminationSignalsHaltWithZeroAndWakeTheWait) {
  for (int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    EXPECT_EXIT(
        {
          platform::InstallTerminationSignals();
          platform::CheckTermination();  // nothing pending: returns
          if (platform::TerminationRequested()) std::_Exit(20);
          raise(signal_number);
          if (!platform::TerminationRequested()) std::_Exit(21);
          if (platform::HangupReceived() != (signal_number == SIGHUP)) std::_Exit(22);
          // The handler woke the waiter: this wait returns at once.
          if (!host::WaitForActivity(60000)) std::_Exit(23);
          const std::optional<int> halted = testing_support::RunToHalt(platform::CheckTermination);
          if (halted) std::_Exit(*halted == 0 ? 0 : 24);
          std::_Exit(25);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
