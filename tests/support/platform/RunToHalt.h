// Runs code that may end the program: the stand-in's Halt throws ProgramHalt, and
// this turns that into the exit code it carried.
#pragma once

#include <optional>

#include "platform/Halt.h"

namespace testing_support {

// Runs f; the exit code when it ended the program, nullopt when it returned.
template <typename F>
std::optional<int> RunToHalt(F&& f) {
  try {
    f();
  } catch (const platform::ProgramHalt& halt) {
    return halt.exit_code;
  }
  return std::nullopt;
}

}  // namespace testing_support
