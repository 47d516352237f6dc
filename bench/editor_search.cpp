// The bank editor's search of a full bank (32767 records) for the caller in the last
// record, run in this process on the local screen: the time from the Enter that ends
// the search text to the editor's wait for the answer to "Do you mean ...?". The
// prompt boxes' opening steps are waits of the clock, and this clock does not wait,
// so what is measured is the search and the drawing of the question alone. The
// reference is the door's search for the same caller in the same file, run right
// after the editor's in one round and right before it in the next, so both meet the
// same load. Every figure ends in a line "RESULT name value unit".
//
//   bench_editor_search [--rounds=N]
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchProcess.h"
#include "Rounds.h"
#include "door/Bank.h"
#include "door/DoorState.h"
#include "editor/EditorMain.h"
#include "platform/Halt.h"
#include "platform/bios/LocalKeyboard.h"
#include "platform/clock/Clock.h"
#include "platform/screen/ScreenBuffer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRecords = 32767;
const std::string kLastCaller = "CALLER NUMBER " + std::to_string(kRecords - 1);

double MillisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The wall clock and the tick word as the system has them; delays and idle waits
// return at once, so the boxes' animations and the key waits take no time.
class NoWaitClock : public platform::clock::SystemClock {
 public:
  void Delay(uint32_t) override {}
  void DelayMicros(uint32_t) override {}
  void Idle(uint32_t) override {}
};

// The door's search for the caller in the last record; milliseconds.
double DoorSearch() {
  door::AccountName = kLastCaller;
  const auto start = Clock::now();
  door::FindOrCreateAccount();
  const double ms = MillisSince(start);
  if (door::RecordIndex != kRecords - 1) {
    std::fprintf(stderr, "bench_editor_search: the door did not find the last record\n");
    exit(1);
  }
  return ms;
}

bool AtCommandLine() { return platform::screen::LocalScreen().RowText(25).find("<Q>uit") != std::string::npos; }

// The sysop at the keyboard: at the command line S and the search text, Y to the
// question, and after each answer the door's search; Q after the last round.
class SearchingSysop : public platform::bios::KeySource {
 public:
  explicit SearchingSysop(int rounds) : rounds_left_(rounds) {}

  bool KeyPressed() override {
    if (state_ == State::kSearching) {
      rounds_.subject.push_back(MillisSince(enter_at_));
      state_ = State::kAnswer;
    } else if (state_ == State::kCommand && !AtCommandLine()) {
      Stop("the editor is not at its command line");
    }
    return true;
  }

  uint8_t ReadKey() override {
    switch (state_) {
      case State::kCommand:
        if (rounds_left_-- == 0) return 'q';
        // Every other round the door searches first.
        door_first_ = !door_first_;
        if (door_first_) rounds_.reference.push_back(DoorSearch());
        typed_ = "NUMBER " + std::to_string(kRecords - 1) + "\r";
        state_ = State::kTyping;
        return 's';
      case State::kTyping: {
        const char key = typed_.front();
        typed_.erase(0, 1);
        if (typed_.empty()) {
          state_ = State::kSearching;
          enter_at_ = Clock::now();
        }
        return static_cast<uint8_t>(key);
      }
      case State::kAnswer:
        if (platform::screen::LocalScreen().RowText(17).find("Do you mean " + kLastCaller + "?") ==
            std::string::npos) {
          Stop("the editor did not ask about the last record");
        }
        if (!door_first_) rounds_.reference.push_back(DoorSearch());
        state_ = State::kCommand;
        return 'y';
      case State::kSearching:
        break;
    }
    Stop("a key was read during the search");
    return 0;
  }

  const bench::Rounds& Result() const { return rounds_; }

 private:
  enum class State { kCommand, kTyping, kSearching, kAnswer };

  [[noreturn]] static void Stop(const char* why) {
    std::fprintf(stderr, "bench_editor_search: %s\n", why);
    exit(1);
  }

  int rounds_left_;
  bool door_first_ = false;
  State state_ = State::kCommand;
  std::string typed_;
  Clock::time_point enter_at_;
  bench::Rounds rounds_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::optional<int> arguments = bench::RoundsArgument(argc, argv, 20);
  if (!arguments) return 2;
  const int rounds = *arguments;
  bench::DoorScratch scratch;
  if (!scratch.Ready() || !scratch.Write("minvault.dat", bench::BankFile(kRecords))) {
    std::fprintf(stderr, "bench_editor_search: cannot set up the scratch directory\n");
    return 1;
  }
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(scratch.Path());
  NoWaitClock clock;
  platform::clock::SetClock(&clock);
  // One unmeasured round first, so both start from a warm page cache.
  SearchingSysop sysop(rounds + 1);
  platform::bios::SetLocalKeyboard(&sysop);
  std::string arg0 = "mvedit";
  std::string arg1 = "minvault.cfg";
  char* args[] = {arg0.data(), arg1.data(), nullptr};
  int code = 0;
  try {
    code = editor::RunEditor(2, args);
  } catch (const platform::ProgramHalt& halt) {
    code = halt.exit_code;
  }
  platform::bios::SetLocalKeyboard(nullptr);
  platform::clock::SetClock(nullptr);
  std::filesystem::current_path(previous);
  bench::Rounds result = sysop.Result();
  if (code != 0 || result.subject.size() != static_cast<size_t>(rounds + 1) ||
      result.reference.size() != result.subject.size()) {
    std::fprintf(stderr, "bench_editor_search: the editor ended with %d after %zu searches\n", code,
                 result.subject.size());
    return 1;
  }
  result.subject.erase(result.subject.begin());
  result.reference.erase(result.reference.begin());
  std::printf("search of a %d-record bank for the caller in the last record, %d rounds:\n", kRecords, rounds);
  std::printf("  mvedit, Enter to the question    %8.3f ms (median)\n", bench::Percentile(result.subject, 0.5));
  std::printf("  the door's search                %8.3f ms (median)\n", bench::Percentile(result.reference, 0.5));
  bench::PrintRounds("editor_search", result, "ms");
  return 0;
}
