// The one rule for where the bank is, the same for the door, the editor and mvbank:
// the directory MINVAULT_BANK names (environment, else the configuration file), else
// the working directory. The bank file, its log and the doors' transaction notes all
// stand there.
#pragma once

#include <string>
#include <string_view>

namespace formats {

// The bank's directory as named ("." when nothing names one).
std::string BankDirectory();

// The DOS name of a file in the bank's directory: the name alone in the working
// directory, else the directory, a slash and the name.
std::string BankFileIn(std::string_view file_name);

// The bank's directory as an absolute host path, for messages and notes that another
// process must follow; as named when it cannot be made absolute.
std::string AbsoluteBankDirectory();

}  // namespace formats
