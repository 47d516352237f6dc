// --help, --version and unknown options (see StandardOptions.h).
#include "platform/StandardOptions.h"

#include <cstdio>

#include "platform/Version.h"

namespace platform {

namespace {

constexpr int kAnswered = 0;
// Also what Put returns when its text could not be written.
constexpr int kBadArguments = 2;

int Put(std::FILE* stream, std::string_view text, int exit_code) {
  // The flush belongs to the test: short text can sit in the stream's buffer, so fwrite succeeds
  // and a full device shows only at fflush.
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
  // Help nobody could read (a closed or full standard output) is no success.
  return written ? exit_code : kBadArguments;
}

}  // namespace

StandardOption ClassifyOption(std::string_view argument) {
  if (argument == "--help" || argument == "-h") return StandardOption::kHelp;
  if (argument == "--version") return StandardOption::kVersion;
  // A bare "--" has size 2 and falls through to kNone, as does "-x"; "--help=1" matches neither
  // name above and is unknown.
  if (argument.size() > 2 && argument.substr(0, 2) == "--") return StandardOption::kUnknown;
  return StandardOption::kNone;
}

std::string VersionBanner(std::string_view program) {
  return std::string(program) + " (Minvault) " + std::string(kMinvaultVersion) +
         "\nCopyright (c) 2027 the Minvault developers; MIT licence.\n";
}

// Callers must test whether a value is present, not whether it is nonzero: help that was printed
// gives 0, which is still an answer.
std::optional<int> AnswerStandardOption(std::string_view argument, std::string_view program, std::string_view usage) {
  switch (ClassifyOption(argument)) {
    case StandardOption::kHelp: return Put(stdout, usage, kAnswered);
    case StandardOption::kVersion: return Put(stdout, VersionBanner(program), kAnswered);
    case StandardOption::kUnknown:
      return AnswerBadArguments(program, "unknown option '" + std::string(argument) + "'", usage);
    case StandardOption::kNone: break;
  }
  return std::nullopt;
}

int AnswerBadArguments(std::string_view program, std::string_view problem, std::string_view usage) {
  const std::string text = std::string(program) + ": " + std::string(problem) + "\n" + std::string(usage);
  // Put's result is dropped, since a failed write would give the same 2.
  Put(stderr, text, kBadArguments);
  return kBadArguments;
}

}  // namespace platform
