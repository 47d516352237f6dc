// The one place the host pieces are installed into the stand-in.
#include "host/HostInstall.h"

#include "host/AsUser.h"
#include "host/HostPrograms.h"
#include "host/WaitSet.h"
#include "host/attach/ConsoleServer.h"
#include "host/clock/HostClock.h"
#include "host/console/HostTerminal.h"
#include "host/console/Presenter.h"
#include "host/console/TerminalConsole.h"
#include "host/console/TerminalKeyboard.h"
#include "host/lines/LineRegistry.h"
#include "platform/Halt.h"
#include "platform/bios/LocalKeyboard.h"
#include "platform/clock/Clock.h"
#include "platform/dos/ProgramRunner.h"
#include "platform/process/AsUser.h"
#include "platform/pc/LineProvider.h"
#include "platform/screen/ConsoleOffer.h"
#include "platform/screen/EarlyConsole.h"
#include "platform/screen/LocalTerminal.h"
#include "platform/screen/ScreenViews.h"

namespace host {

void InstallHost() {
  platform::clock::InstallClock(&clock::HostClock());
  platform::SetTerminationWaker(WakeWaiter);
  // The terminal's keys are asked for first, then an attached console's.
  platform::bios::AddKeyFeed(&console::TerminalKeyboard());
  AddKeyFeed(&attach::ConsoleKeyFeed());
  platform::screen::InstallConsoleDevice(&console::TerminalConsole());
  platform::screen::InstallLocalTerminal(&console::HostTerminal());
  platform::dos::InstallProgramRunner(&HostPrograms());
  platform::process::InstallAsUserRunner(&HostAsUserRunner());
  platform::screen::InstallConsoleOffer(&attach::ConsoleSocketOffer());
  // An attached console is drawn from the same point as the terminal, and first.
  platform::screen::AddScreenView(&attach::ConsoleScreenView());
  platform::screen::AddScreenView(&console::PresenterScreenView());
  platform::pc::InstallLineProvider(&lines::RegistryLineProvider());
}

}  // namespace host
