// What mvbank finds in a bank file: the records and their minutes, a cut tail, names
// that occur twice by the door's matching rule, and balances outside 0..maximum;
// and the account list in the formats other tools read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mvbank {

// What the configuration file gives the checker: where the bank is and the highest
// balance any caller may keep (line 7, or a larger "security,time" pair).
struct BankSettings {
  std::string bank_path;
  std::string bank_dir;  // where the bank, its log and the doors' transaction notes are (absolute)
  int16_t max_store = 0;
};

// Reads the configuration file as the door does, its settings included; the bank is
// minvault.dat where the door finds it (formats/BankPlace: MINVAULT_BANK, else the
// working directory). nullopt and a message in error when the file cannot be read,
// its line 7 is no number, or a setting line is one the programs do not know.
std::optional<BankSettings> ReadBankSettings(std::string_view config_path, std::string& error);

struct Account {
  int64_t index = 0;
  std::string name;  // as stored, in the PC character set
  int16_t minutes = 0;
};

struct BankReport {
  std::vector<Account> accounts;  // whole records, in file order
  int64_t total_minutes = 0;
  uint32_t tail_bytes = 0;  // bytes of a cut last record (0: none)
  std::vector<std::string> problems;
};

// Reads every record under readers' locks, as the doors read, so it runs beside them
// and changes nothing. nullopt and a message in error when the bank cannot be read.
std::optional<BankReport> ReadBank(const std::string& bank_path, std::string& error);

// What two names of one caller share however the drop files or the caller wrote them:
// the letters and digits alone, in their order, each letter in upper case (the PC
// character set's accented letters that have an upper-case form in it included).
// Blanks, punctuation and every other character fall away, so "John  Smith",
// "JOHN SMITH", "john.smith" and "JohnSmith" have one key; names with different
// letters, or accents, never share one. A name with no letter or digit has none
// (the empty key).
std::string SameCallerKey(std::string_view name);

// Adds to report.problems what the checker finds against the settings.
void CheckBank(BankReport& report, int16_t max_store);

enum class ListFormat { kPlain, kCsv, kJson };
// The account list; names in UTF-8.
std::string FormatAccounts(const std::vector<Account>& accounts, ListFormat format);

}  // namespace mvbank
