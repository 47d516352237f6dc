// Reading and checking the bank for mvbank.
#include "mvbank/BankCheck.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "formats/BankLayout.h"
#include "formats/BankPlace.h"
#include "store/RecordFile.h"
#include "formats/ConfigLines.h"
#include "store/ConflictWait.h"
#include "platform/dos/DosFile.h"
#include "platform/text/UpperCase.h"
#include "platform/dos/DosPath.h"
#include "platform/dos/Setting.h"
#include "platform/dos/TextFile.h"
#include "platform/text/Cp437.h"

namespace mvbank {

namespace {

std::string Quoted(const std::string& name) { return "\"" + platform::text::Cp437ToUtf8(name) + "\""; }

// The index counts from 0 and the message from 1, so index 0 is reported as record 1.
std::string Record(const Account& account) {
  return "record " + std::to_string(account.index + 1) + " " + Quoted(account.name);
}

// The PC character set's letters beyond ASCII (Ç to Ü, á to Ñ, ß), and the upper-case
// form of those that have one in it.
bool IsCp437Letter(uint8_t c) { return (c >= 0x80 && c <= 0x9A) || (c >= 0xA0 && c <= 0xA5) || c == 0xE1; }
// Works on single bytes of the PC character set, so it must see a name before any conversion to
// UTF-8. A letter without a pair here, such as 0xE1, comes back unchanged and still counts in a
// caller's key.
uint8_t Cp437Upper(uint8_t c) {
  switch (c) {
    case 0x81: return 0x9A;  // ü
    case 0x82: return 0x90;  // é
    case 0x84: return 0x8E;  // ä
    case 0x86: return 0x8F;  // å
    case 0x87: return 0x80;  // ç
    case 0x91: return 0x92;  // æ
    case 0x94: return 0x99;  // ö
    case 0xA4: return 0xA5;  // ñ
    default: return c;
  }
}

// A cell a spreadsheet would run as a formula (or whose lead it strips) gets the
// usual leading quote, so it stays text.
bool SpreadsheetWouldRun(const std::string& text) {
  // front() on an empty string is undefined, so the empty name has to leave first.
  if (text.empty()) return false;
  switch (text.front()) {
    case '=': case '+': case '-': case '@': case '\t': case '\r': return true;
    default: return false;
  }
}

// Every field is quoted, so a comma or line break inside a name cannot split the row, and an inner
// quote is doubled. The name =A"B comes out as "'=A""B".
std::string CsvField(const std::string& text) {
  std::string out = SpreadsheetWouldRun(text) ? "\"'" : "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, a UTF-8 byte of 0x80 or more would be negative, pass the test below
    // 0x20 and be escaped as a control character. The unsigned copy lets such bytes through
    // unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string SameCallerKey(std::string_view name) {
  std::string key;
  for (const char ch : name) {
    const auto c = static_cast<uint8_t>(ch);
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) {
      key.push_back(ch);
    } else if (c >= 'a' && c <= 'z') {
      key.push_back(platform::text::UpCase(ch));
    } else if (IsCp437Letter(c)) {
      key.push_back(static_cast<char>(Cp437Upper(c)));
    }
  }
  return key;
}

std::optional<BankSettings> ReadBankSettings(std::string_view config_path, std::string& error) {
  platform::dos::TextFile file;
  if (!file.Open(config_path)) {
    error = "cannot read the configuration file " + std::string(config_path);
    return std::nullopt;
  }
  for (int line = 1; line <= 5; ++line) file.SkipLine();
  file.ReadText();  // line 6, the node work directory: not the checker's business
  // Kept in 32 bits until the range test has passed; narrowed at once, a number too large for the
  // bank could wrap into a believable maximum.
  const int32_t default_max = file.ReadNumber();
  if (file.Failed() || !formats::InInt16Range(default_max)) {
    error = "line 7 of " + std::string(config_path) + " is not a maximum the bank can hold";
    return std::nullopt;
  }
  BankSettings settings;
  settings.max_store = static_cast<int16_t>(default_max);
  // A balance is too high only above what the best-served security level may keep.
  while (!file.AtEnd() && !file.Failed()) {
    if (const auto pair = formats::ParseSecurityPair(file.ReadText())) settings.max_store = std::max(settings.max_store, pair->time);
  }
  // The loop also stops on a read failure, and pairs not yet read could have raised the maximum.
  // Going on would report good balances as too high.
  if (file.Failed()) {
    error = "cannot read the configuration file " + std::string(config_path);
    return std::nullopt;
  }
  file.Close();  // read only: a failed close loses nothing
  if (!platform::dos::LoadConfigSettings(config_path, error)) {
    error = std::string(config_path) + ": " + error;
    return std::nullopt;
  }
  // Where the door and the editor find it; named absolute, so the report says where.
  settings.bank_dir = formats::AbsoluteBankDirectory();
  const std::string bank = platform::dos::HostPath(formats::BankFileIn(formats::kBankFileName));
  // Only the last component of the host path is kept, because the absolute directory is put in
  // front of it; a path without a slash is used whole.
  const size_t slash = bank.find_last_of('/');
  settings.bank_path = settings.bank_dir + "/" + (slash == std::string::npos ? bank : bank.substr(slash + 1));
  return settings;
}

std::optional<BankReport> ReadBank(const std::string& bank_path, std::string& error) {
  store::RecordFile bank;
  if (!bank.Open(bank_path, platform::dos::kAccessRead)) {
    const uint16_t opened = bank.LastError();
    error = opened == platform::dos::kErrFileNotFound
                ? "no bank file " + bank_path
                : "cannot open " + bank_path + " (DOS error " + std::to_string(opened) + ")";
    return std::nullopt;
  }
  BankReport report;
  const store::ScanResult result = bank.Scan(0, [&](const store::ScannedRecord& record) {
    // A short record is noted by its length alone and never decoded, so it adds no account and no
    // minutes.
    if (record.bytes < formats::kBankRecordSize) {
      report.tail_bytes = record.bytes;
      return false;
    }
    const formats::BankRecord decoded = formats::DecodeBankRecord(record.raw);
    report.accounts.push_back({record.index, decoded.Name, decoded.TimeStored});
    report.total_minutes += decoded.TimeStored;
    return true;
  });
  // The close comes before the result is judged, so it happens after a failed scan too. A failed
  // close discards the report even when the scan was complete.
  const bool closed = bank.Close() == platform::dos::kErrNone;
  if (result != store::ScanResult::kDone || !closed) {
    error = result == store::ScanResult::kLockFailed ? bank_path + " stayed locked by another program"
                                                       : "cannot read " + bank_path;
    return std::nullopt;
  }
  return report;
}

// Both maps hold pointers into report.accounts, which stay valid because the loop appends to
// report.problems alone; adding or removing accounts here would leave them dangling.
void CheckBank(BankReport& report, int16_t max_store) {
  std::map<std::string, const Account*> first_of;
  std::map<std::string, const Account*> first_alike;
  for (const Account& account : report.accounts) {
    // emplace keeps the earlier entry, so each repeat is reported against the first holder: one
    // name in records 1, 4 and 7 gives two problems, both naming record 1.
    const auto [first, inserted] = first_of.emplace(platform::text::UpperStr(account.name), &account);
    if (!inserted) report.problems.push_back(Record(account) + " has the name of " + Record(*first->second));
    // Two spellings of one caller keep two balances; the sysop decides which is whose.
    if (const std::string key = SameCallerKey(account.name); inserted && !key.empty()) {
      // An exact repeat has already been reported and does not get here, nor does a name with an
      // empty key, since all names of bare punctuation would otherwise match one another. After
      // "JOHN SMITH", "john.smith" is reported here.
      const auto [alike, new_key] = first_alike.emplace(key, &account);
      if (!new_key) {
        report.problems.push_back(Record(account) + " looks like the same caller as " + Record(*alike->second) +
                                  " (the same letters and digits)");
      }
    }
    // The door refuses such a drop file now; an older door made one account that every
    // caller without a name shared.
    if (account.name.find_first_not_of(' ') == std::string::npos) {
      // A name of blanks alone counts as empty, just like one of no length.
      report.problems.push_back(Record(account) + " has an empty name");
    }
    if (account.minutes < 0) {
      report.problems.push_back(Record(account) + " has " + std::to_string(account.minutes) + " minutes, below 0");
    } else if (account.minutes > max_store) {
      // A balance equal to the maximum is allowed; only one above it is a problem.
      report.problems.push_back(Record(account) + " has " + std::to_string(account.minutes) +
                                " minutes, above the maximum of " + std::to_string(max_store));
    }
  }
  // The tail is not among the accounts, so their count is the number of the last whole record:
  // with 260-byte records, a file of 620 bytes has 100 bytes after record 2.
  if (report.tail_bytes != 0) {
    report.problems.push_back("the file ends in a cut record of " + std::to_string(report.tail_bytes) +
                              " bytes after record " + std::to_string(report.accounts.size()));
  }
}

std::string FormatAccounts(const std::vector<Account>& accounts, ListFormat format) {
  std::string out;
  switch (format) {
    case ListFormat::kPlain:
      for (const Account& a : accounts) {
        char minutes[16];
        // Six columns fit the widest 16-bit value, -32768, so the names stay aligned.
        std::snprintf(minutes, sizeof minutes, "%6d  ", a.minutes);
        out += minutes + platform::text::Cp437ToUtf8(a.name) + "\n";
      }
      break;
    case ListFormat::kCsv:
      out = "name,minutes\r\n";
      for (const Account& a : accounts)
        out += CsvField(platform::text::Cp437ToUtf8(a.name)) + "," + std::to_string(a.minutes) + "\r\n";
      break;
    case ListFormat::kJson:
      out = "[";
      for (size_t i = 0; i < accounts.size(); ++i) {
        // The separator goes before each entry, which leaves no comma after the last one.
        out += i == 0 ? "\n" : ",\n";
        out += "  {\"name\": " + JsonString(platform::text::Cp437ToUtf8(accounts[i].name)) +
               ", \"minutes\": " + std::to_string(accounts[i].minutes) + "}";
      }
      // With no accounts the bracket closes on the same line, giving [].
      out += accounts.empty() ? "]\n" : "\n]\n";
      break;
  }
  return out;
}

}  // namespace mvbank
