// The options every program answers as a Linux tool does: --help (or -h) prints the
// usage on standard output, --version the program's name and version, both with exit
// code 0; any other argument that starts with "--" is an unknown option, answered
// with the usage on standard error and exit code 2.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class StandardOption { kNone, kHelp, kVersion, kUnknown };

StandardOption ClassifyOption(std::string_view argument);

// "<program> (Minvault) <version>" and the copyright line.
std::string VersionBanner(std::string_view program);

// Answers a standard option and gives the exit code; nullopt for an argument that is
// no option, which the program handles itself.
std::optional<int> AnswerStandardOption(std::string_view argument, std::string_view program, std::string_view usage);

// "<program>: <problem>" and the usage on standard error; returns exit code 2.
int AnswerBadArguments(std::string_view program, std::string_view problem, std::string_view usage);

}  // namespace platform
