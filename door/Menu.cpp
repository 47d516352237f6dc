// The door's menu (see Menu.h).
#include "door/Menu.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "door/Bank.h"
#include "door/DoorState.h"
#include "door/ScreenText.h"
#include "door/Transactions.h"
#include "doorkit/KeyInput.h"
#include "doorkit/Output.h"
#include "doorkit/Session.h"
#include "platform/Halt.h"
#include "platform/dos/TextFile.h"
#include "platform/text/UpperCase.h"

namespace door {

namespace {

// The credits of the title line and of the last button of the RIPscrip scene.
constexpr std::string_view kAuthorCredit = " by the Minvault team";
constexpr std::string_view kRipCredit = "Minvault time bank";

constexpr std::string_view kMenuFile = "timebank.ans";

// Replaces every occurrence of macro, searching again from the start of the line
// after each replacement, as the menu file's rules ask.
void ReplaceAll(std::string& line, std::string_view macro, const std::string& value) {
  for (std::string::size_type at = line.find(macro); at != std::string::npos;
       at = line.find(macro)) {
    line.replace(at, macro.size(), value);
    line = doorkit::Cut255(std::move(line));
  }
}

void ShowRipScene() {
  doorkit::DoorWrite("!|1K|*|1B00000200LK030F000F080700000F07000000|w0010271610|Y01000400");
  doorkit::DoorWrite("!|1U5G00BG1G0000<>Minvault<>|Y02000700|1B00000201DW0304000F080700000F07000000");
  doorkit::DoorWrite("!|1U2S2W3M3K1D00<>1<>1|1U2S483M4W1E00<>2<>2|W00|1U2S5K3M682900<>Q<>q|c0E");
  doorkit::DoorWrite("!|@3W2WWithdraw time from the bank|@3W48Deposit time in the bank");
  doorkit::DoorWrite("!|@3W5KQuit back to BBS|1B00000200LK030F000F080700000F07000000|Y02000400");
  doorkit::DoorWrite("!|1U506WBY7C0000<>" + std::string(kRipCredit) + "<>|#|#|#");
  doorkit::DoorWriteLn("");
}

void ShowTextMenu() {
  doorkit::DoorClrScr();
  const bool shown = doorkit::Session.AnsiOn && ShowAnsiFile(kMenuFile);
  CenterLn(9, 0, "Vorlan TimeBank v" + VersionText + std::string(kAuthorCredit));
  if (!(doorkit::Session.AnsiOn && shown)) {
    CenterLn(15, 0, "You currently have " + IntToStr(BankRecord.TimeStored) + " minutes in the bank");
    doorkit::DoorWriteLn("");
    CenterLn(11, 0, "Options");
    CenterLn(9, 0, "~~~~~~~");
    CenterLn(10, 0, "1) Withdraw time from the bank");
    CenterLn(10, 0, "2) Deposit time in the bank");
    CenterLn(10, 0, "Q) Quit");
    doorkit::DoorWriteLn("");
  }
  doorkit::DoorWriteLn("");
}


// A screen file as last read, kept while the file on disk is the one read: each showing
// opens it and compares its stamp, and reads it anew only when the sysop changed or
// replaced it (as during a call), so a redraw costs no read of a file that stayed the
// same. A file changed within the last second is not kept (see FileStamp).
struct KeptScreenFile {
  std::string name;
  platform::dos::FileStamp stamp;
  std::vector<std::string> lines;  // as read, before the macros
};

std::optional<KeptScreenFile>& KeptFile() {
  static std::optional<KeptScreenFile> kept;
  return kept;
}

}  // namespace

std::string ExpandMenuMacros(std::string line) {
  ReplaceAll(line, "@TS@", IntToStr(BankRecord.TimeStored));
  ReplaceAll(line, "@VER@", VersionText);
  return doorkit::Cut255(std::move(line));
}

bool ShowAnsiFile(std::string_view file_name) {
  // Only a CR ends a line of screen art; a lone LF goes out as a character.
  platform::dos::TextFile file(platform::dos::LineEnds::CrOnly);
  if (!file.Open(file_name)) return false;
  // Stamped before the read: a change made while it reads changes the stamp too.
  platform::dos::FileStamp stamp;
  const bool stamped = file.Stamp(stamp);
  std::optional<KeptScreenFile>& kept = KeptFile();
  if (stamped && kept && kept->name == file_name && kept->stamp.SameFileAs(stamp)) {
    file.Close();  // read-only: nothing is lost when the close fails
    for (const std::string& line : kept->lines) doorkit::DoorWriteLn(ExpandMenuMacros(line));
    return true;
  }
  kept.reset();
  std::vector<std::string> lines;
  // At least one line is shown, so an empty file gives one empty line; the line at
  // which the data ends (physical end or Ctrl-Z) is the last.
  do {
    std::string line = file.ReadText();
    // A read error after the file opened is a run-time error of the program, not a
    // message of the door's own.
    if (file.Failed()) throw std::runtime_error("I/O error reading " + std::string(file_name));
    doorkit::DoorWriteLn(ExpandMenuMacros(line));
    lines.push_back(std::move(line));
  } while (!file.AtEnd());
  file.Close();
  // A file changed just now may change again within the host's time tick unseen.
  if (stamped && stamp.settled) kept = KeptScreenFile{std::string(file_name), stamp, std::move(lines)};
  return true;
}

void ShowMenu() {
  if (RipOn) {
    ShowRipScene();  // the scene clears the screen itself
  } else {
    ShowTextMenu();
  }
}

void RipEnable() {
  if (RipOn) doorkit::DoorWrite("\x1b[2!\b \b\b \b\b \b\b \b");
}

// Each drawing of the menu shows the balance as it stands on disk then, so a change
// by another node or the sysop meanwhile is seen; after a move, the record as it was
// just written is that balance.
void ActOnMenuKey(char key) {
  switch (key) {
    case '1':
    case 'W':
      if (!RequestWithdrawal()) ReadAccount();
      ShowMenu();
      break;
    case '2':
    case 'D':
      if (!RequestDeposit()) ReadAccount();
      ShowMenu();
      break;
    case 'Q':
      QuitRequested = true;
      break;
    case '\r':
      ReadAccount();
      ShowMenu();
      break;
    default:
      break;  // not a choice: the prompt comes again, the menu is not redrawn
  }
}

void MenuLoop() {
  for (;;) {
    if (QuitRequested) {
      ShowFarewell();
      platform::Halt(0);
    }
    if (!RipOn) CenterWrite(9, 0, "Choice: ");
    const char key = doorkit::DoorReadKey();
    doorkit::DoorWriteLn("");
    ActOnMenuKey(platform::text::UpCase(key));
  }
}

}  // namespace door
