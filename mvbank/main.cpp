// mvbank: the bank checked and listed from the shell, for scripts and cron jobs.
//   mvbank <configuration file> check
//   mvbank <configuration file> list [--csv | --json]
// Exit codes: 0 clean (or listed), 1 check found something, 2 the bank or the
// configuration could not be read, or the command line is wrong.
#include <cstdio>
#include <string>
#include <string_view>

#include "host/HostInstall.h"
#include "mvbank/BankCheck.h"

namespace {

constexpr int kClean = 0;
constexpr int kFound = 1;
constexpr int kCannotRead = 2;

int Usage() {
  std::fputs("usage: mvbank <configuration file> check\n"
             "       mvbank <configuration file> list [--csv | --json]\n",
             stderr);
  return kCannotRead;
}

int Fail(const std::string& error) {
  std::fprintf(stderr, "mvbank: %s\n", error.c_str());
  return kCannotRead;
}

int Check(const mvbank::BankSettings& settings, mvbank::BankReport& report) {
  mvbank::CheckBank(report, settings.max_store);
  std::printf("%s: %zu records, %lld minutes in all\n", settings.bank_path.c_str(), report.accounts.size(),
              static_cast<long long>(report.total_minutes));
  for (const std::string& problem : report.problems) std::printf("%s\n", problem.c_str());
  std::printf(report.problems.empty() ? "clean\n" : "%zu problems\n", report.problems.size());
  return report.problems.empty() ? kClean : kFound;
}

}  // namespace

int main(int argc, char** argv) {
  platform::InstallHost();
  if (argc < 3) return Usage();
  const std::string_view command = argv[2];
  // The commands; `recover` joins them once doors keep transaction notes.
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
  } else if (!((command == "check" || command == "list") && argc == 3)) {
    return Usage();
  }

  std::string error;
  const auto settings = mvbank::ReadBankSettings(argv[1], error);
  if (!settings) return Fail(error);
  auto report = mvbank::ReadBank(settings->bank_path, error);
  if (!report) return Fail(error);
  if (command == "check") return Check(*settings, *report);
  const std::string listed = mvbank::FormatAccounts(report->accounts, format);
  if (std::fwrite(listed.data(), 1, listed.size(), stdout) != listed.size() || std::fflush(stdout) != 0) {
    return Fail("cannot write the list");
  }
  return kClean;
}
