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
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/AsUser.h"
#include "journal/NoteFiles.h"
#include "journal/Recovery.h"
#include "mvbank/BankCheck.h"
#include "mvbank/OrphanedNotes.h"
#include "platform/StandardOptions.h"
#include "platform/process/AsUser.h"

namespace {

constexpr int kClean = 0;
constexpr int kFound = 1;
constexpr int kCannotRead = 2;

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
  return kCannotRead;
}

void PrintTotals(const mvbank::BankSettings& settings, const mvbank::BankReport& report) {
  std::printf("%s: %zu records, %lld minutes in all\n", settings.bank_path.c_str(), report.accounts.size(),
              static_cast<long long>(report.total_minutes));
}

// The words for a note whose owner only root may act for, or that a recovery set aside.
std::string NoteLabel(const journal::OrphanedNote& orphan) {
  std::string label = mvbank::NoteName(orphan.path);
  if (!orphan.refused.empty()) {
    label += " (never acted on: " + mvbank::Printable(orphan.refused) + ")";
  } else if (orphan.trust == journal::NoteTrust::kOthers) {
    label += " (of uid " + std::to_string(orphan.owner) + ", another user: only root recovers it, as its owner)";
  } else if (orphan.trust == journal::NoteTrust::kAsItsOwner) {
    label += " (of uid " + std::to_string(orphan.owner) + ", recovered as that user)";
  }
  return label;
}

int Check(const mvbank::BankSettings& settings) {
  std::string error;
  auto report = mvbank::ReadBank(settings.bank_path, error);
  if (!report) return Fail(error);
  const auto orphans = journal::FindOrphanedNotes(settings.bank_dir, error);
  if (!orphans) return Fail(error);
  mvbank::CheckBank(*report, settings.max_store);
  std::printf("checked the bank in %s\n", settings.bank_dir.c_str());
  PrintTotals(settings, *report);
  for (const std::string& problem : report->problems) std::printf("%s\n", problem.c_str());

  // A note of this user that holds no change (its door was killed between
  // transactions) is no finding; any other note is, and so is one set aside.
  const auto finding = [](const journal::OrphanedNote& orphan) {
    return orphan.note.has_value() || orphan.failed || orphan.unreadable || !orphan.refused.empty() ||
           orphan.trust == journal::NoteTrust::kOthers;
  };
  const size_t pending = static_cast<size_t>(std::count_if(orphans->begin(), orphans->end(), finding));
  if (pending != 0) {
    std::printf("%zu orphaned notes of doors that no longer run (mvbank recover keeps or undoes them):\n", pending);
    for (const journal::OrphanedNote& orphan : *orphans) {
      if (!finding(orphan)) continue;
      const std::string what = orphan.note         ? mvbank::DescribeNote(*orphan.note)
                               : !orphan.refused.empty() ? "its move, if any, is to be settled by hand"
                               : orphan.unreadable       ? "cannot be read"
                                                         : "holds no change";
      if (orphan.failed) {
        std::printf("set-aside note %s: %s; a recovery could not finish it: settle it by hand, then remove it\n",
                    NoteLabel(orphan).c_str(), what.c_str());
      } else {
        std::printf("orphaned note %s: %s\n", NoteLabel(orphan).c_str(), what.c_str());
      }
    }
  }
  const size_t found = report->problems.size() + pending;
  std::printf(found == 0 ? "clean\n" : "%zu problems\n", found);
  return found == 0 ? kClean : kFound;
}

int Recover(const mvbank::BankSettings& settings) {
  std::string error;
  const auto orphans = journal::FindOrphanedNotes(settings.bank_dir, error);
  if (!orphans) return Fail(error);
  const std::vector<journal::Recovered> recovered = journal::RecoverOrphanedNotes(settings.bank_dir);
  std::set<std::string> done;
  bool left = false;
  for (const journal::Recovered& one : recovered) {
    done.insert(one.note_path);
    const std::string name = mvbank::NoteName(one.note_path);
    const std::string what = one.has_note ? ", " + mvbank::DescribeNote(one.note) : std::string();
    switch (one.outcome) {
      case journal::NoteOutcome::kRecovered:
        std::printf("%s: %s\n", name.c_str(), mvbank::DescribeRecovery(one).c_str());
        break;
      case journal::NoteOutcome::kHeldNothing:
        std::printf("%s: removed, it held no change\n", name.c_str());
        break;
      case journal::NoteOutcome::kFailed:
        left = true;
        if (one.acted) std::printf("%s: %s\n", name.c_str(), mvbank::DescribeRecovery(one).c_str());
        std::fprintf(stderr, "mvbank: could not %s %s%s: %s\n", one.acted ? "put away" : "recover", name.c_str(),
                     what.c_str(), mvbank::Printable(one.failure).c_str());
        break;
      case journal::NoteOutcome::kRefused:
        left = true;
        std::fprintf(stderr, "mvbank: %s: %s\n", name.c_str(), mvbank::Printable(one.failure).c_str());
        break;
      case journal::NoteOutcome::kNotOwned:
        left = true;
        std::fprintf(stderr,
                     "mvbank: %s belongs to uid %u, another user: left alone (only root recovers it, as its owner)%s\n",
                     name.c_str(), static_cast<unsigned>(one.owner), what.c_str());
        break;
    }
  }

  // One listed before and not seen by the recovery: set aside earlier, or taken by a
  // door or the editor starting meanwhile.
  for (const journal::OrphanedNote& orphan : *orphans) {
    if (done.count(orphan.path) != 0) continue;
    const std::string name = mvbank::NoteName(orphan.path);
    if (orphan.failed) {
      left = true;
      std::fprintf(stderr, "mvbank: %s was set aside by a recovery that could not finish it%s%s: settle it by hand, "
                   "then remove it\n", name.c_str(), orphan.note ? ", " : "",
                   orphan.note ? mvbank::DescribeNote(*orphan.note).c_str() : "");
    } else if (journal::IsOrphaned(orphan.path)) {
      left = true;
      std::fprintf(stderr, "mvbank: could not recover %s; the note is left for a later try\n", name.c_str());
    } else {
      std::printf("%s: recovered meanwhile by a door or the editor\n", name.c_str());
    }
  }
  if (recovered.empty() && orphans->empty()) std::printf("no orphaned notes\n");

  auto report = mvbank::ReadBank(settings.bank_path, error);
  if (!report) return Fail(error);
  PrintTotals(settings, *report);
  return left ? kFound : kClean;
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
  platform::InstallAsUserRunner(&platform::HostAsUserRunner());

  std::string error;
  const auto settings = mvbank::ReadBankSettings(arguments.config, error);
  if (!settings) return Fail(error);
  if (command == "check") return Check(*settings);
  if (command == "recover") return Recover(*settings);
  auto report = mvbank::ReadBank(settings->bank_path, error);
  if (!report) return Fail(error);
  const std::string listed = mvbank::FormatAccounts(report->accounts, format);
  if (std::fwrite(listed.data(), 1, listed.size(), stdout) != listed.size() || std::fflush(stdout) != 0) {
    return Fail("cannot write the list");
  }
  return kClean;
}
