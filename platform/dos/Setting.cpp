// The node's settings from the environment and the configuration file (see Setting.h).
#include "platform/dos/Setting.h"

#include <cstdlib>
#include <map>

#include "platform/dos/TextFile.h"

namespace platform::dos {

namespace {

// Every setting the door, the editor, mvbank or the host reads.
constexpr std::string_view kKnownSettings[] = {
    "MINVAULT_HANDBACK",
    "MINVAULT_ACCOUNT_NAME",
    "MINVAULT_BANK",
    "MINVAULT_SYSOP_CONSOLE",
    "MINVAULT_CHARSET",
    "MINVAULT_RIP",
};
// Settings per COM port: the name followed by the port's number, 1 to 4.
constexpr std::string_view kPortSettings[] = {
    "MINVAULT_COM",
    "MINVAULT_CHARSET",
};

// Lines 1-5 are the kit's, 6 the node directory, 7 the default maximum.
constexpr int kFirstFreeLine = 8;

struct FileSetting {
  std::string value;
  int line = 0;
};

// One table for the whole program, made on first call, so no other static initializer can reach it
// too early. The std::less<> comparison lets Setting() search with a string_view without building
// a string. No lock guards it.
std::map<std::string, FileSetting, std::less<>>& FileSettings() {
  static std::map<std::string, FileSetting, std::less<>> settings;
  return settings;
}

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '_'; }

bool IsBlankLine(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

}  // namespace

std::optional<std::string> Setting(std::string_view name) {
  // getenv needs a terminating null, which a string_view does not promise.
  const std::string variable(name);
  if (const char* value = std::getenv(variable.c_str())) return std::string(value);
  const auto& settings = FileSettings();
  const auto it = settings.find(name);
  if (it == settings.end()) return std::nullopt;
  return it->second.value;
}

bool IsKnownSetting(std::string_view name) {
  for (std::string_view known : kKnownSettings) {
    if (known == name) return true;
  }
  for (std::string_view family : kPortSettings) {
    // The length test leaves exactly one character after the family name: MINVAULT_COM1 passes,
    // MINVAULT_COM, MINVAULT_COM5 and MINVAULT_COM12 do not. It also keeps back() off an empty
    // name.
    if (name.size() == family.size() + 1 && name.substr(0, family.size()) == family && name.back() >= '1' &&
        name.back() <= '4') {
      return true;
    }
  }
  return false;
}

std::optional<SettingLine> ParseSettingLine(std::string_view line) {
  if (line.empty() || !IsNameStart(line.front())) return std::nullopt;
  std::size_t end = 1;
  while (end < line.size() && IsNameChar(line[end])) ++end;
  if (end == line.size() || line[end] != '=') return std::nullopt;
  // Only the first "=" splits, so "MINVAULT_BANK=a=b " yields the value "a=b". Blanks after the
  // "=" stay, an empty value is accepted, and a blank before the "=" has already made the line no
  // setting.
  std::string_view value = line.substr(end + 1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return SettingLine{std::string(line.substr(0, end)), std::string(value)};
}

bool LoadConfigSettings(std::string_view config_name, std::string& error) {
  ClearConfigSettings();
  dos::TextFile file;
  if (!file.Open(config_name)) {
    error = "cannot read " + std::string(config_name);
    return false;
  }
  // Settings gather here and reach the shared table only after the whole file has passed, so an
  // error return leaves that table empty, as cleared above.
  std::map<std::string, FileSetting, std::less<>> found;
  bool in_settings = false;
  for (int number = 1; !file.AtEnd(); ++number) {
    const std::string line = file.ReadText();
    // A failed read also returns empty text, which would otherwise pass for a blank line.
    if (file.Failed()) break;
    if (number < kFirstFreeLine) continue;
    const std::optional<SettingLine> setting = ParseSettingLine(line);
    if (!setting) {
      if (in_settings && !IsBlankLine(line)) {
        error = "line " + std::to_string(number) + " is not a NAME=value setting; settings come last";
        return false;
      }
      continue;
    }
    in_settings = true;
    if (!IsKnownSetting(setting->name)) {
      error = "line " + std::to_string(number) + " names an unknown setting: " + setting->name;
      return false;
    }
    const auto [it, fresh] = found.try_emplace(setting->name, FileSetting{setting->value, number});
    if (!fresh) {
      error = "line " + std::to_string(number) + " sets " + setting->name + " again (first on line " +
              std::to_string(it->second.line) + ")";
      return false;
    }
  }
  // AtEnd() is true after a read error as well as at the real end, so only this test keeps a
  // partly read file from being accepted.
  if (file.Failed()) {
    error = "cannot read " + std::string(config_name);
    return false;
  }
  file.Close();  // read only: a failed close loses nothing
  FileSettings() = std::move(found);
  return true;
}

void ClearConfigSettings() { FileSettings().clear(); }

}  // namespace platform::dos
