// The door's menu and its screen helpers: centred lines, the menu file timebank.ans
// with its macros, the RIPscrip scene, the menu loop, the farewell line and the
// door's fatal-error display. The transactions themselves are in door/Transactions.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Writes text centred on an 80-column line in the given colours, then puts the colour
// that was current before back. CenterLn ends the line, CenterWrite does not.
void CenterLn(int16_t foreground, int16_t background, std::string_view text);
void CenterWrite(int16_t foreground, int16_t background, std::string_view text);

// Decimal digits with a leading "-" for negative values, no blanks.
std::string IntToStr(int16_t value);

// The macros of the menu file: "@TS@" becomes the balance, "@VER@" the version text.
// Every occurrence is replaced; the line is cut at 255 characters.
std::string ExpandMenuMacros(std::string line);

// Shows a text file from the current directory line by line with the macros
// replaced. True only when the whole file was shown; false (nothing written) when it
// does not open.
bool ShowAnsiFile(std::string_view file_name);

// The menu in the caller's style: the RIPscrip scene, or the menu file and the title
// line, or the title line and the built-in option list.
void ShowMenu();

// Sends the RIPscrip enable sequence when RipOn.
void RipEnable();

// "Returning you to <BBS name>. . ." in yellow.
void ShowFarewell();

// Acts on one menu key (already upper-cased): withdraw, deposit, quit, redraw, or
// nothing for any other key.
void ActOnMenuKey(char key);

// The menu loop: prompt, one key, its action; ends the program after Q.
[[noreturn]] void MenuLoop();

// Fatal error codes and their messages.
enum FatalCode : int16_t {
  kFatalConfigRead = 1,
  kFatalNodeRead = 2,
  kFatalNodeWrite = 5,
  kFatalConfigClose = 7,
  kFatalNodeClose = 8,
  kFatalHandbackWrite = 9,  // a hand-back file other than doors.tmp
  kFatalJournalWrite = 10,  // the note made before a transaction
};

// The message of a fatal error code ("Error reading file: DOORS.TMP", ...).
std::string FatalMessage(int16_t code);

// Shows the error to both sides with "Please inform the sysop!" and ends the program
// with exit code 0.
[[noreturn]] void FatalError(int16_t code);
// The same with a message of its own in place of the code's.
[[noreturn]] void FatalErrorMessage(int16_t code, std::string_view message);
