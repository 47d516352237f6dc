// The door's fatal errors: their codes, their messages and the display that ends the
// program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace door {

// Fatal error codes and their messages.
enum FatalCode : int16_t {
  kFatalConfigRead = 1,
  kFatalNodeRead = 2,
  kFatalNodeWrite = 5,
  kFatalConfigClose = 7,
  kFatalNodeClose = 8,
  kFatalHandbackWrite = 9,  // a hand-back file other than doors.tmp
  kFatalJournalWrite = 10,  // the note made before a transaction
  kFatalJournalCreate = 11,  // no note file can be made beside the bank
};

// The message of a fatal error code ("Error reading file: DOORS.TMP", ...).
std::string FatalMessage(int16_t code);

// A copy of an error that ends the door on standard error, when no sysop watches the
// local screen (a BBS's log of the door's errors, the terminal it was started on).
void TellSysopWithoutScreen(std::string_view message);

// Shows the error to both sides with "Please inform the sysop!" and ends the program
// with exit code 0.
[[noreturn]] void FatalError(int16_t code);
// The display alone: the message in light red, then "Please inform the sysop!" and
// "Returning to BBS, please wait. . .", to both sides.
void ShowFatalLines(std::string_view message);
// The same with a message of its own in place of the code's.
[[noreturn]] void FatalErrorMessage(int16_t code, std::string_view message);

}  // namespace door
