// How much processor time a door waiting at its menu costs: starts the real door in a
// local session on a pseudo-terminal in a scratch directory, waits for the menu, then
// measures the door's processor time over a wall-clock interval against the goal of
// 1% of one core.
//
//   bench_door_idle [--seconds=N] [path/to/minvault]     (default: $MINVAULT_BIN, 60 s)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "BenchProcess.h"

namespace {

using bench::Clock;
using bench::DoorScratch;
using bench::PtyProgram;

constexpr double kGoalPercent = 1.0;
constexpr int kStartTimeout_s = 30;
// The door ends itself after three idle minutes; a key that is no menu choice only
// repeats the prompt and starts the idle count afresh.
constexpr int kKeepAlive_s = 50;

struct Options {
  std::string door;
  int seconds = 60;
};

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  if (const char* env = std::getenv("MINVAULT_BIN")) options.door = env;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--seconds=", 0) == 0) {
      options.seconds = std::atoi(arg.c_str() + 10);
      if (options.seconds < 1) return std::nullopt;
    } else if (arg.rfind("--", 0) == 0) {
      return std::nullopt;
    } else {
      options.door = arg;
    }
  }
  if (options.door.empty()) return std::nullopt;
  // The door runs in the scratch directory, so a relative path is taken from here.
  options.door = std::filesystem::absolute(options.door).string();
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: %s [--seconds=N] [path/to/minvault]  (or set MINVAULT_BIN)\n", argv[0]);
    return 2;
  }

  int result = 1;
  {
    DoorScratch scratch;
    PtyProgram door;
    if (!scratch.Ready() || !door.Start({options->door, "minvault.cfg", "/L"}, scratch.Path())) {
      std::fprintf(stderr, "cannot set up the door in a scratch directory\n");
    } else if (!door.WaitFor("enter your name:", kStartTimeout_s) || !door.Send("Bench Caller\r") ||
               !door.WaitFor("Choice:", kStartTimeout_s)) {
      std::fprintf(stderr, "the door did not reach its menu within %d s\n", kStartTimeout_s);
    } else {
      const std::optional<double> cpu_before = door.ProcessorSeconds();
      const auto wall_before = Clock::now();
      const auto end = wall_before + std::chrono::seconds(options->seconds);
      auto next_keep_alive = wall_before + std::chrono::seconds(kKeepAlive_s);
      bool alive = true;
      while (alive && Clock::now() < end) {
        if (Clock::now() >= next_keep_alive) {
          alive = door.Send("x");
          next_keep_alive += std::chrono::seconds(kKeepAlive_s);
        }
        const auto until = std::min(end, next_keep_alive);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        alive = alive && door.Drain(static_cast<int>(std::max<long long>(left, 1)));
      }
      const std::optional<double> cpu_after = door.ProcessorSeconds();
      const double wall_s = std::chrono::duration<double>(Clock::now() - wall_before).count();
      if (!alive || !cpu_before || !cpu_after) {
        std::fprintf(stderr, "the door ended during the measurement\n");
      } else {
        const double percent = (*cpu_after - *cpu_before) / wall_s * 100.0;
        std::printf("door idle at its menu: %.3f%% of one core over %.1f s (goal: below %.1f%%) %s\n", percent,
                    wall_s, kGoalPercent, percent < kGoalPercent ? "MET" : "NOT MET");
        // For scripts: one line each, name, value, unit.
        std::printf("RESULT local_idle_cpu %.4f percent\n", percent);
        std::printf("RESULT local_idle_wall %.1f s\n", wall_s);
        result = percent < kGoalPercent ? 0 : 1;
      }
      door.Send("q");
      door.WaitExit(kStartTimeout_s);
    }
  }
  return result;
}
