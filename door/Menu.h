// The door's menu: the menu file timebank.ans with its macros, the RIPscrip scene and
// the menu loop. The transactions themselves are in door/Transactions.h, the screen
// helpers in door/ScreenText.h.
#pragma once

#include <string>
#include <string_view>

namespace door {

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

// Acts on one menu key (already upper-cased): withdraw, deposit, quit, redraw, or
// nothing for any other key.
void ActOnMenuKey(char key);

// The menu loop: prompt, one key, its action; ends the program after Q.
[[noreturn]] void MenuLoop();

}  // namespace door
