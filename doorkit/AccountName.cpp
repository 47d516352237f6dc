// The caller's account name (see AccountName.h).
#include "doorkit/AccountName.h"

#include "doorkit/Session.h"
#include "platform/dos/Setting.h"
#include "platform/text/UpperCase.h"

namespace doorkit {

namespace {

// Settles which of the session's two names the bank account uses. ReadAccountNameSetting parses
// the setting into account_field, and AccountUserName without an argument consults that field at
// each call.
constexpr const char* kSettingName = "MINVAULT_ACCOUNT_NAME";

// ReadConfig asks for the name before the setting is read and so under this default; its blank
// test comes out the same under either choice.
AccountNameField account_field = AccountNameField::kAlias;

}  // namespace

std::optional<AccountNameField> ParseAccountNameField(std::optional<std::string_view> setting) {
  if (!setting) return AccountNameField::kAlias;
  const std::string value = platform::text::UpperStr(*setting);
  if (value == "ALIAS") return AccountNameField::kAlias;
  if (value == "REAL") return AccountNameField::kRealName;
  // Set but empty text ends here too, unlike no setting at all.
  return std::nullopt;
}

bool ReadAccountNameSetting(std::string& problem) {
  const std::optional<std::string> setting = platform::dos::Setting(kSettingName);
  const std::optional<AccountNameField> field =
      ParseAccountNameField(setting ? std::optional<std::string_view>(*setting) : std::nullopt);
  if (!field) {
    // Dereferencing setting holds here: an absent one parses as the alias, so only a present value
    // fails.
    problem = std::string(" ERROR: ") + kSettingName + " is '" + *setting + "'; it must be alias or real!";
    return false;
  }
  account_field = *field;
  return true;
}

std::string AccountUserName(AccountNameField field) {
  const std::string& wanted = field == AccountNameField::kAlias ? Session.UserAlias : Session.UserName;
  // Returned unchecked, so two blank names give a blank result.
  const std::string& other = field == AccountNameField::kAlias ? Session.UserName : Session.UserAlias;
  // Blanks alone name nobody either.
  return wanted.find_first_not_of(' ') == std::string::npos ? other : wanted;
}

std::string AccountUserName() { return AccountUserName(account_field); }

}  // namespace doorkit
