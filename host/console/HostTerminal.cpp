// Forwards the local terminal's calls to the presenter and the sysop terminal.
#include "host/console/HostTerminal.h"

#include "host/console/Presenter.h"
#include "host/console/SysopTerminal.h"

namespace host::console {
namespace {

// Adapts the presenter's and sysop terminal's free functions to the LocalTerminal interface,
// keeping no state of its own.
class PresentedTerminal : public platform::screen::LocalTerminal {
 public:
  bool Start() override { return PresenterStart(); }
  void Stop() override { PresenterStop(); }
  bool Active() override { return PresenterActive(); }
  void Suspend() override { PresenterSuspend(); }
  void Resume() override { PresenterResume(); }
  // The qualifier is needed: inside the class the bare name finds this member first, and the call
  // would recurse without end.
  int StartupVideoMode() override { return console::StartupVideoMode(); }
  bool Usable(std::string& problem) override { return TerminalUsable(problem); }
  bool Size(int& cols, int& rows) override { return TerminalSize(cols, rows); }
  void SetIsSysops(bool sysops) override { SetTerminalIsSysops(sysops); }
  bool IsSysops() override { return TerminalIsSysops(); }
};

}  // namespace

platform::screen::LocalTerminal& HostTerminal() {
  // Built on the first call and shared by later ones, so the reference outlives each caller's
  // scope.
  static PresentedTerminal terminal;
  return terminal;
}

}  // namespace host::console
