// The terminal switch, and the headless stand-in until the host's terminal is installed.
#include "platform/screen/LocalTerminal.h"

#include <cstdlib>
#include <string_view>

#include "platform/dos/Setting.h"

namespace platform::screen {
namespace {

class NoTerminal : public LocalTerminal {
 public:
  bool Start() override { return false; }
  void Stop() override {}
  bool Active() override { return false; }
  void Suspend() override {}
  void Resume() override {}
  int StartupVideoMode() override { return 3; }
  bool Usable(std::string& problem) override {
    problem = "no terminal";
    return false;
  }
  // The arguments stay untouched, so a caller must check the result before using them.
  bool Size(int&, int&) override { return false; }
  void SetIsSysops(bool sysops) override { sysops_ = sysops; }
  bool IsSysops() override { return sysops_; }

 private:
  bool sysops_ = true;
};

NoTerminal no_terminal;
LocalTerminal* installed_terminal = &no_terminal;

}  // namespace

void InstallLocalTerminal(LocalTerminal* terminal) { installed_terminal = terminal != nullptr ? terminal : &no_terminal; }

LocalTerminal& Terminal() { return *installed_terminal; }

// Only the exact text "1" counts, so "01" or "yes" gives false. The setting is looked up on each
// call.
bool SysopConsoleRequested() { return dos::Setting("MINVAULT_SYSOP_CONSOLE") == "1"; }

}  // namespace platform::screen
