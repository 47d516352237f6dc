// mvbank: the bank checked, listed and recovered from the shell, for scripts and cron jobs.
//   mvbank <configuration file> check            (or: mvbank check <configuration file>)
//   mvbank <configuration file> list [--csv | --json]
//   mvbank <configuration file> recover
// Exit codes: 0 clean (or listed, or recovered), 1 check found something or recover
// left a note (it could not settle it, set it aside, or it is another user's), 2 the
// bank or the configuration could not be read, or the command line is wrong.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/AsUser.h"
#include "mvbank/BankCheck.h"
#include "mvbank/Commands.h"
#include "platform/StandardOptions.h"
#include "platform/process/AsUser.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: mvbank CONFIG-FILE check\n"
    "       mvbank CONFIG-FILE list [--csv | --json]\n"
    "       mvbank CONFIG-FILE recover\n"
    "       mvbank --help | --version\n"
    "check: the bank's totals and what is wrong in it; list: one line per account;\n"
    "recover: finish the notes of doors that were killed. The command may also come\n"
    "first (mvbank check CONFIG-FILE). The bank is minvault.dat beside CONFIG-FILE.\n"
    "See mvbank(1).\n";

bool IsCommand(std::string_view word) { return word == "check" || word == "list" || word == "recover"; }

// The command line: a command and a configuration file in either order, --csv or
// --json anywhere with list, and the standard options.
struct Arguments {
  std::string_view command;
  std::string_view config;
  mvbank::ListFormat format = mvbank::ListFormat::kPlain;
  bool format_given = false;
  std::string problem;  // what is wrong with the command line; empty when nothing
};

Arguments ParseArguments(int argc, char** argv, std::optional<int>& answered) {
  Arguments parsed;
  std::vector<std::string_view> words;
  for (int i = 1; i < argc && !answered && parsed.problem.empty(); ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--csv" || arg == "--json") {
      if (parsed.format_given) parsed.problem = "only one of --csv and --json";
      parsed.format = arg == "--csv" ? mvbank::ListFormat::kCsv : mvbank::ListFormat::kJson;
      parsed.format_given = true;
    } else if (const auto option = platform::AnswerStandardOption(arg, "mvbank", kUsage)) {
      answered = option;
    } else {
      words.push_back(arg);
    }
  }
  if (answered || !parsed.problem.empty()) return parsed;
  if (words.size() != 2) {
    parsed.problem = words.size() < 2 ? "a command and a configuration file are needed" : "too many arguments";
    return parsed;
  }
  const bool command_first = IsCommand(words[0]);
  parsed.command = command_first ? words[0] : words[1];
  parsed.config = command_first ? words[1] : words[0];
  if (!IsCommand(parsed.command)) {
    parsed.problem = "unknown command '" + std::string(words[1]) + "' (check, list or recover)";
  } else if (parsed.format_given && parsed.command != "list") {
    parsed.problem = "--csv and --json go with list";
  }
  return parsed;
}

int Fail(const std::string& error) {
  std::fprintf(stderr, "mvbank: %s\n", error.c_str());
  return mvbank::kCannotRead;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<int> answered;
  const Arguments arguments = ParseArguments(argc, argv, answered);
  if (answered) return *answered;
  if (!arguments.problem.empty()) return platform::AnswerBadArguments("mvbank", arguments.problem, kUsage);
  const std::string_view command = arguments.command;
  const mvbank::ListFormat format = arguments.format;
  // A shell tool needs no screen, keys or lines of the host: only root's recovery of
  // another user's note as that user.
  platform::process::InstallAsUserRunner(&host::HostAsUserRunner());

  std::string error;
  const auto settings = mvbank::ReadBankSettings(arguments.config, error);
  if (!settings) return Fail(error);
  if (command == "check") return mvbank::RunCheck(*settings, stdout, stderr);
  if (command == "recover") return mvbank::RunRecover(*settings, stdout, stderr);
  auto report = mvbank::ReadBank(settings->bank_path, error);
  if (!report) return Fail(error);
  const std::string listed = mvbank::FormatAccounts(report->accounts, format);
  if (std::fwrite(listed.data(), 1, listed.size(), stdout) != listed.size() || std::fflush(stdout) != 0) {
    return Fail("cannot write the list");
  }
  return mvbank::kClean;
}
