// mvbank: the bank checked, listed and recovered from the shell, for scripts and cron jobs.
//   mvbank <configuration file> check
//   mvbank <configuration file> list [--csv | --json]
//   mvbank <configuration file> recover
// Exit codes: 0 clean (or listed, or recovered), 1 check found something, 2 the bank
// or the configuration could not be read, a recovery failed, or the command line is
// wrong.
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>

#include "host/HostInstall.h"
#include "journal/Recovery.h"
#include "mvbank/BankCheck.h"
#include "mvbank/OrphanedNotes.h"

namespace {

constexpr int kClean = 0;
constexpr int kFound = 1;
constexpr int kCannotRead = 2;

int Usage() {
  std::fputs("usage: mvbank <configuration file> check\n"
             "       mvbank <configuration file> list [--csv | --json]\n"
             "       mvbank <configuration file> recover\n",
             stderr);
  return kCannotRead;
}

int Fail(const std::string& error) {
  std::fprintf(stderr, "mvbank: %s\n", error.c_str());
  return kCannotRead;
}

void PrintTotals(const mvbank::BankSettings& settings, const mvbank::BankReport& report) {
  std::printf("%s: %zu records, %lld minutes in all\n", settings.bank_path.c_str(), report.accounts.size(),
              static_cast<long long>(report.total_minutes));
}

int Check(const mvbank::BankSettings& settings) {
  std::string error;
  auto report = mvbank::ReadBank(settings.bank_path, error);
  if (!report) return Fail(error);
  const auto orphans = mvbank::FindOrphanedNotes(settings.bank_dir, error);
  if (!orphans) return Fail(error);
  mvbank::CheckBank(*report, settings.max_store);
  PrintTotals(settings, *report);
  for (const std::string& problem : report->problems) std::printf("%s\n", problem.c_str());

  // A note that holds no change (its door was killed between transactions) is no finding.
  const size_t pending = static_cast<size_t>(std::count_if(
      orphans->begin(), orphans->end(), [](const mvbank::OrphanedNote& orphan) { return orphan.note.has_value(); }));
  if (pending != 0) {
    std::printf("%zu orphaned notes of doors that no longer run (mvbank recover keeps or undoes them):\n", pending);
    for (const mvbank::OrphanedNote& orphan : *orphans) {
      if (orphan.note) {
        std::printf("orphaned note %s: %s\n", mvbank::NoteName(orphan.path).c_str(),
                    mvbank::DescribeNote(*orphan.note).c_str());
      }
    }
  }
  const size_t found = report->problems.size() + pending;
  std::printf(found == 0 ? "clean\n" : "%zu problems\n", found);
  return found == 0 ? kClean : kFound;
}

int Recover(const mvbank::BankSettings& settings) {
  std::string error;
  const auto orphans = mvbank::FindOrphanedNotes(settings.bank_dir, error);
  if (!orphans) return Fail(error);
  std::vector<journal::Recovered> recovered = journal::RecoverOrphanedNotes(settings.bank_dir);
  std::sort(recovered.begin(), recovered.end(),
            [](const journal::Recovered& a, const journal::Recovered& b) { return a.note_path < b.note_path; });
  std::set<std::string> done;
  bool failed = false;
  for (const journal::Recovered& one : recovered) {
    done.insert(one.note_path);
    const std::string name = mvbank::NoteName(one.note_path);
    std::printf("%s: %s\n", name.c_str(), mvbank::DescribeRecovery(one).c_str());
    // A recovered note left in place would be recovered again by the next door.
    if (mvbank::IsOrphaned(one.note_path)) {
      failed = true;
      std::fprintf(stderr, "mvbank: %s could not be removed after its recovery: remove it before a door runs\n",
                   one.note_path.c_str());
    }
  }

  // The recovery leaves a note it could not finish where it was (its bank record or
  // the note itself could not be read or written); one that is gone held no change,
  // or a door or the editor starting meanwhile took it.
  for (const mvbank::OrphanedNote& orphan : *orphans) {
    if (done.count(orphan.path) != 0) continue;
    const std::string name = mvbank::NoteName(orphan.path);
    if (mvbank::IsOrphaned(orphan.path)) {
      failed = true;
      std::fprintf(stderr, "mvbank: could not recover %s%s%s; the note is left for a later try\n", name.c_str(),
                   orphan.note ? ", " : "", orphan.note ? mvbank::DescribeNote(*orphan.note).c_str() : "");
    } else if (!orphan.note) {
      std::printf("%s: removed, it held no change\n", name.c_str());
    } else {
      std::printf("%s: recovered meanwhile by a door or the editor\n", name.c_str());
    }
  }
  if (recovered.empty() && orphans->empty()) std::printf("no orphaned notes\n");

  auto report = mvbank::ReadBank(settings.bank_path, error);
  if (!report) return Fail(error);
  PrintTotals(settings, *report);
  return failed ? kCannotRead : kClean;
}

}  // namespace

int main(int argc, char** argv) {
  platform::InstallHost();
  if (argc < 3) return Usage();
  const std::string_view command = argv[2];
  mvbank::ListFormat format = mvbank::ListFormat::kPlain;
  if (command == "list" && argc == 4) {
    const std::string_view option = argv[3];
    if (option == "--csv") {
      format = mvbank::ListFormat::kCsv;
    } else if (option == "--json") {
      format = mvbank::ListFormat::kJson;
    } else {
      return Usage();
    }
  } else if (!((command == "check" || command == "list" || command == "recover") && argc == 3)) {
    return Usage();
  }

  std::string error;
  const auto settings = mvbank::ReadBankSettings(argv[1], error);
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
