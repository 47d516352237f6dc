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

namespace platform {

void InstallHost() {
  InstallClock(&HostClock());
  SetTerminationWaker(WakeWaiter);
  // The terminal's keys are asked for first, then an attached console's.
  AddKeyFeed(&TerminalKeyboard());
  AddKeyFeed(&attach::ConsoleKeyFeed());
  InstallConsoleDevice(&TerminalConsole());
  InstallLocalTerminal(&HostTerminal());
  InstallProgramRunner(&HostPrograms());
  InstallAsUserRunner(&HostAsUserRunner());
  InstallConsoleOffer(&attach::ConsoleSocketOffer());
  // An attached console is drawn from the same point as the terminal, and first.
  AddScreenView(&attach::ConsoleScreenView());
  AddScreenView(&PresenterScreenView());
  pc::InstallLineProvider(&lines::RegistryLineProvider());
}

}  // namespace platform
