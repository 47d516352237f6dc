// The program's own terminal as the DOS-era code sees it: whether it is the sysop's,
// whether the local screen can be shown on it, and taking it over for the screen and
// handing it back (around a shell). The program's main installs the host's terminal;
// until then there is none (headless).
#pragma once

#include <string>

namespace platform::screen {

class LocalTerminal {
 public:
  virtual ~LocalTerminal() = default;
  // Takes the terminal over to show the local screen; false when it cannot.
  virtual bool Start() = 0;
  // Gives the terminal back, leaving the screen's text on it; a second call does nothing.
  virtual void Stop() = 0;
  virtual bool Active() = 0;
  // Hands the terminal to a child program and takes it back with a full redraw.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
  // The video mode at start-up as the BIOS reports it: 7 (monochrome) or 3.
  virtual int StartupVideoMode() = 0;
  // Whether the terminal can show the local screen; false with problem set to why not.
  virtual bool Usable(std::string& problem) = 0;
  // Its size in columns and rows; false when it does not say.
  virtual bool Size(int& cols, int& rows) = 0;
  // Whether it is the sysop's (see SetIsSysops), so sysop-only output may reach it.
  virtual void SetIsSysops(bool sysops) = 0;
  virtual bool IsSysops() = 0;
};

// nullptr puts back no terminal.
void InstallLocalTerminal(LocalTerminal* terminal);
LocalTerminal& Terminal();

// True when MINVAULT_SYSOP_CONSOLE is 1: the door runs in the sysop's own terminal
// with the caller on another line.
bool SysopConsoleRequested();

}  // namespace platform::screen
