// mvbank's check and recover commands: what they print on out and err, and their exit
// codes; the program's main parses the command line and calls them.
#pragma once

#include <cstdio>

#include "mvbank/BankCheck.h"

namespace mvbank {

// Exit codes: clean (or listed, or recovered); check found something or recover left
// a note; the bank or the configuration could not be read, or the command line is wrong.
constexpr int kClean = 0;
constexpr int kFound = 1;
constexpr int kCannotRead = 2;

// The bank's totals, what is wrong in it and the orphaned notes beside it.
int RunCheck(const BankSettings& settings, std::FILE* out, std::FILE* err);
// Keeps or undoes the orphaned notes beside the bank, then prints the totals.
int RunRecover(const BankSettings& settings, std::FILE* out, std::FILE* err);

}  // namespace mvbank
