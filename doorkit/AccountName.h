// Which of the drop file's names the caller's bank account is filed under. A drop
// file that carries both an alias and a real name gives the alias by default: on the
// hosts of today (Synchronet, WWIV, ENiGMA½, Mystic) that is the unique name the
// caller logs on with, while the real name is a field the caller may edit or share
// with another. MINVAULT_ACCOUNT_NAME=real files callers under the real name instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace doorkit {

enum class AccountNameField { kAlias, kRealName };

// The setting's value: alias or real, in any case; nullopt for anything else. No
// setting gives the alias.
std::optional<AccountNameField> ParseAccountNameField(std::optional<std::string_view> setting);

// Reads MINVAULT_ACCOUNT_NAME, from the environment or the configuration file (the one
// place it is read); false and the start-up message in problem for a value that is
// neither form.
bool ReadAccountNameSetting(std::string& problem);

// The caller's name for the bank, from the session the drop-file reader filled: the
// field the setting names, or the other when the file left that one empty or blank (a
// drop file with one name gives it as both). Blank only when both are, whatever the
// setting.
std::string AccountUserName(AccountNameField field);
std::string AccountUserName();

}  // namespace doorkit
