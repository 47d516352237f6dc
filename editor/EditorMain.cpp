// Start-up and end of the bank editor.
#include "editor/EditorMain.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "editor/Browser.h"
#include "editor/ConfigCheck.h"
#include "editor/EditorBank.h"
#include "editor/EditorScreen.h"
#include "editor/ExitScreen.h"
#include "formats/BankPlace.h"
#include "journal/Recovery.h"
#include "platform/bios/Cursor.h"
#include "platform/screen/ScreenViews.h"
#include "platform/screen/LocalTerminal.h"
#include "platform/tui/ScreenOps.h"
#include "platform/screen/EarlyConsole.h"

namespace editor {
namespace {

const std::vector<std::string> kCommandLineErrorLines = {
    "MVEdit must be called with a command line parameter",
    "specifying the name of the configuration file that",
    "you use for Minvault.",
    "Example:",
    "",
    "   mvedit minvault.cfg",
    "",
    "Where MINVAULT.CFG is your Minvault configuration file.",
};

const std::vector<std::string> kConfigurationErrorLines = {
    "Bad configuration.  Format for MINVAULT.CFG is: ",
    "  Door type (Put VORLAN)",
    "  Path to door data file",
    "  Your BBS's name",
    "  Sysops Name",
    "  Locked baud rate (0 if not locked!",
    "  Path to pellix work directory with \"\\\" on end",
    "  Maximum time stored away",
    "  security,time",
    "     ..",
    "     ..",
    "  security,time",
    "(The \"security,time\" lines are NOT needed, if you don't want",
    " to have security-specific time storage amounts.",
};

const std::vector<std::string> kNoBankLines = {
    "",
    "Nobody has used the timebank",
    "yet, so there are no records",
    "to edit.  Returning to DOS",
    "",
};

constexpr int kNeededCols = 80;
constexpr int kNeededRows = 25;

// Why the editor cannot run on this terminal; empty when it can. Its screens are
// 80 x 25: on a smaller terminal the command line would be cut off unseen, and on a
// terminal that cannot place the cursor nothing would stand where it belongs.
std::string TerminalShortcoming() {
  if (std::string problem; !platform::screen::Terminal().Usable(problem)) return problem;
  int cols = 0;
  int rows = 0;
  if (platform::screen::Terminal().Size(cols, rows) && (cols < kNeededCols || rows < kNeededRows)) {
    return "this terminal is " + std::to_string(cols) + "x" + std::to_string(rows);
  }
  return {};
}

// The terminal is the sysop's screen for as long as the editor runs, and is handed
// back however the program ends.
class PresentedScreen {
 public:
  PresentedScreen() : started_(platform::screen::Terminal().Start()) {}
  bool Started() const { return started_; }
  ~PresentedScreen() {
    if (!platform::screen::Terminal().Active()) return;
    platform::screen::RefreshScreenViews();
    platform::bios::SetCursorVisible(true);
    platform::screen::Terminal().Stop();
  }
  PresentedScreen(const PresentedScreen&) = delete;
  PresentedScreen& operator=(const PresentedScreen&) = delete;

 private:
  bool started_;
};

}  // namespace

int RunEditor(int argc, char** argv) {
  platform::tui::HideMousePointer();
  if (argc < 2) EndWithBox("Command Line Error", kCommandLineErrorLines);

  const std::string config_name = Cut255(argv[1]);
  std::string setting_error;
  switch (CheckConfiguration(config_name, setting_error)) {
    case ConfigCheckResult::kCannotOpen: EndWithError("Error reading file: " + config_name);
    case ConfigCheckResult::kBadForm: EndWithBox("Error in Configuration", kConfigurationErrorLines);
    case ConfigCheckResult::kBadSetting: EndWithBox("Error in Configuration", {config_name + ":", setting_error});
    case ConfigCheckResult::kOk: break;
  }

  platform::tui::HideCursor();
  DrawBackground();
  ShowBottomLine(kVersionLine);

  // The file is opened once and stays open until the editor ends. Only a file that is
  // not there means nobody has used the bank; one that is held or unreadable is an error.
  BankFile bank;
  switch (bank.Open(formats::BankFileIn(kBankFileName))) {
    case BankOpenResult::kMissing: EndWithBox("NOTICE!", kNoBankLines);
    case BankOpenResult::kFailed: EndWithError("Error opening file: MINVAULT.DAT");
    case BankOpenResult::kOpened: break;
  }

  // Transactions that killed doors left are finished or undone before any edit.
  static_cast<void>(journal::RecoverOrphanedNotes(formats::BankDirectory()));

  DrawMainBox();
  ShowBottomLine(kCommandLine);

  BankRecord first;
  if (!bank.ReadRecord(0, first)) EndWithError("Error opening file: MINVAULT.DAT");

  Browser browser(bank, first);
  browser.Run();

  if (!bank.Close()) throw std::runtime_error("I/O error closing MINVAULT.DAT");
  ShowExitScreen();
  platform::tui::PlaceCursor(1, platform::screen::kScreenRows);
  return 0;
}

int Main(int argc, char** argv) {
  // Without a usable terminal there is no screen and no local keyboard: no box could
  // ever be answered. The sysop is told what is needed instead.
  const std::string problem = TerminalShortcoming();
  if (!problem.empty()) {
    platform::screen::ConsoleEarlyWrite(
        "MVEdit is a full-screen program: run it on a terminal the system knows, at least 80x25 (" + problem +
        ").\r\n");
    return 0;
  }
  PresentedScreen screen;
  if (!screen.Started()) {
    platform::screen::ConsoleEarlyWrite("MVEdit could not take over the terminal.\r\n");
    return 0;
  }
  return RunEditor(argc, argv);
}

}  // namespace editor
