// The sysop's shell: the caller is told to wait, the local screen is saved, the
// command interpreter runs on the sysop's terminal, and afterwards the working
// directory and both screens are put back. The caller's line stays open throughout and
// is served while the interpreter runs, so the receive ring keeps filling.
#include "doorkit/Shell.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "doorkit/Chat.h"
#include "doorkit/Output.h"
#include "doorkit/Repaint.h"
#include "doorkit/ScreenBlock.h"
#include "doorkit/Session.h"
#include "doorkit/SysopKeys.h"
#include "platform/Halt.h"
#include "platform/bios/LocalKeyboard.h"
#include "platform/screen/LocalTerminal.h"
#include "platform/screen/TextWindow.h"
#include "platform/dos/ProgramRunner.h"
#include "platform/screen/ScreenBuffer.h"
#include "platform/screen/EarlyConsole.h"

namespace doorkit {

namespace {

// DOS error number for a path that was not found, used as the exit code when the
// door's directory has gone.
constexpr int kExitPathNotFound = 3;

uint8_t ShellScreen[platform::screen::kScreenBytes];

// The command interpreter: COMSPEC as DOS had it, else the user's login shell.
std::string CommandInterpreter() {
  for (const char* name : {"COMSPEC", "SHELL"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "/bin/sh";
}

std::string CurrentDirectory() {
  std::string path(4096, '\0');
  if (getcwd(path.data(), path.size()) == nullptr) return {};
  path.resize(path.find('\0'));
  return path;
}

// Runs the interpreter with an empty command line and waits for it. A failure to start
// it is not reported: the door simply carries on. When the door's terminal is not the
// sysop's (it may be the caller's), the interpreter must never talk to it.
void RunInterpreter() {
  platform::dos::InterpreterRun run;
  run.path = CommandInterpreter();
  run.null_streams = !platform::screen::Terminal().IsSysops();
  platform::dos::Programs().Run(run);
}

}  // namespace

void DosShell() {
  platform::screen::TextWindow& crt = platform::screen::Crt();
  const int16_t cursor_col = static_cast<int16_t>(crt.WhereX());
  const int16_t cursor_row = static_cast<int16_t>(crt.WhereY());
  const int16_t foreground = DoorFg();
  const int16_t background = DoorBg();
  ReadScreenBlock(1, 1, platform::screen::kScreenCols, platform::screen::kScreenRows, ShellScreen);

  DoorColor(14, 0);
  DoorWriteLn("");
  DoorWriteLn("Your sysop has dropped to DOS.....");

  const std::string door_directory = CurrentDirectory();

  constexpr const char* kReturnHint = "Type EXIT to return to the door.....\r\n";
  crt.SetTextAttr(7);
  crt.ClrScr();
  crt.Write(kReturnHint);

  // Asked for from an attached sysop console (or with no terminal of the door's own to
  // run it on), the interpreter runs on the console's terminal.
  platform::dos::ProgramRunner& programs = platform::dos::Programs();
  const bool on_console = programs.ConsoleAttached() &&
                          (programs.ConsoleTypedLastKey() || !platform::screen::Terminal().Active());
  const bool presented = !on_console && platform::screen::Terminal().Active();
  if (presented) {
    platform::screen::Terminal().Suspend();
    // The interpreter has the terminal's own screen, so the hint goes there too.
    platform::screen::ConsoleEarlyWrite(kReturnHint);
  }
  if (on_console) {
    programs.RunOnConsole(CommandInterpreter(), door_directory);
  } else {
    RunInterpreter();
  }
  if (presented) platform::screen::Terminal().Resume();

  if (door_directory.empty() || chdir(door_directory.c_str()) != 0) platform::Halt(kExitPathNotFound);

  WriteScreenBlock(1, 1, platform::screen::kScreenCols, platform::screen::kScreenRows, ShellScreen);
  crt.GotoXY(cursor_col, cursor_row);
  RepaintScreenWith(Session.AnsiOn || ChatSpeaksAnsi(), ShellScreen, cursor_col, cursor_row, foreground, background);
}

void RegisterShellKey() { SetSysopKeyAction(platform::bios::kScanAltD, &DosShell); }

}  // namespace doorkit
