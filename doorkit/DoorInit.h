// Kit start-up and shut-down: the command line, configuration lines 1-5, the local
// logon or the drop file, the port, the screen and the status bar; DoorExit at the end.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/text/UpperCase.h"

namespace doorkit {

void DoorInit(int argc, char** argv);
void DoorExit();
void ReadConfig();
// True when the file can be opened for reading and closed again (the kit only reads
// drop files, so a read-only one counts); writes no message.
bool FileExists(std::string_view name);
// A drop file as the messages name it: the host path of the directory that
// configuration line 2 gives, followed by the file's name as found there, else as the
// message spells it (shown_name); no doubled separators.
std::string DropMessageName(std::string_view shown_name);
// The drop file of a BBS type other than configuration line 1's that stands in the
// drop directory, said for a message ("DORINFO1.DEF is there, the drop file of BBS
// type RBBS"); empty when there is none.
std::string DropFileOfAnotherType();
// A copy with the letters a-z made A-Z.
using platform::text::UpperStr;

// The command line as DoorInit received it (parameter 0 is the program).
const std::vector<std::string>& DoorParams();

// A start-up error in the kit's style: two BEL characters, the character 254, the
// text and a line end, on the local screen; then the program ends with code 0. When
// no sysop watches the local screen (see SysopWatchesLocalScreen), the same text also
// goes to standard error and to the start-up error hook.
[[noreturn]] void KitFatal(std::string_view text_after_254);

// Whether a sysop watches the local screen: the door's terminal is the sysop's (a
// local logon or MINVAULT_SYSOP_CONSOLE=1) and shows it. Otherwise an error that ends
// the door is told on standard error and in the log too.
bool SysopWatchesLocalScreen();

// A start-up error for the door's log: the event name of the start-up step that
// failed (start-config, start-drop, start-terminal, start-irq, start-line), the text
// as the screen showed it (without the character 254), and whether the drop file had
// told who the caller is by then.
struct StartupError {
  std::string_view event;
  std::string_view text;
  bool caller_known = false;
};
using StartupErrorHook = void (*)(const StartupError& error);
// Installs the hook (nullptr removes it); the kit calls it from KitFatal.
void SetStartupErrorHook(StartupErrorHook hook);
// A start-up note in the same style without the BELs; the program goes on.
void KitNote(std::string_view text_after_254);

}  // namespace doorkit
