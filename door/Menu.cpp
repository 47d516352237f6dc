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
#include "platform/dos/DosFile.h"
#include "platform/dos/HostOpen.h"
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


// What a showing learnt about a screen file's name, kept while the stamp it was
// learnt under stands, so a redraw need not learn it again: a later stamp equal to the
// kept one proves nothing changed only when the kept one was settled (the host's file
// times are coarse, see FileStamp), so nothing is kept under a stamp that is not.
template <typename Learnt>
class KeptByStamp {
 public:
  const Learnt* Find(std::string_view name, const platform::dos::FileStamp& now) const {
    return kept_ && kept_->name == name && kept_->stamp.SameFileAs(now) ? &kept_->learnt : nullptr;
  }
  void Keep(std::string_view name, const platform::dos::FileStamp& stamp, Learnt learnt) {
    if (stamp.settled) {
      kept_ = Entry{std::string(name), stamp, std::move(learnt)};
    } else {
      kept_.reset();
    }
  }
  bool Holds(std::string_view name) const { return kept_ && kept_->name == name; }
  void Forget() { kept_.reset(); }

 private:
  struct Entry {
    std::string name;
    platform::dos::FileStamp stamp;
    Learnt learnt;
  };
  std::optional<Entry> kept_;
};

// A screen file as last read (before the macros), under the file's own stamp: each
// showing opens it and compares, and reads it anew only when the sysop changed or
// replaced it (as during a call), so a redraw costs no read of a file that stayed
// the same.
KeptByStamp<std::vector<std::string>>& KeptLines() {
  static KeptByStamp<std::vector<std::string>> kept;
  return kept;
}

// A screen file that is not there (the common case: no menu file), under its
// directory's stamp: while no name in the directory came or went, a redraw costs one
// look at the directory instead of a search of it for the name in any case.
struct Absent {};
KeptByStamp<Absent>& KeptAbsence() {
  static KeptByStamp<Absent> kept;
  return kept;
}

}  // namespace

std::string ExpandMenuMacros(std::string line) {
  ReplaceAll(line, "@TS@", IntToStr(BankRecord.TimeStored));
  ReplaceAll(line, "@VER@", VersionText);
  return doorkit::Cut255(std::move(line));
}

bool ShowAnsiFile(std::string_view file_name) {
  // The directory is stamped before the look for the name (a name made there after the
  // stamp changes the stamp too), unless the file was there last time, kept.
  platform::dos::FileStamp directory;
  const bool directory_stamped = !KeptLines().Holds(file_name) &&
                                 platform::dos::DosDirectoryStamp(file_name, directory) == platform::dos::kErrNone;
  if (directory_stamped && KeptAbsence().Find(file_name, directory)) return false;
  // Only a CR ends a line of screen art; a lone LF goes out as a character.
  platform::dos::TextFile file(platform::dos::LineEnds::CrOnly);
  if (!file.Open(file_name)) {
    KeptLines().Forget();
    // Absent only when nothing stands at the name: not a file that did not open, nor
    // a link whose file may come elsewhere. Asked only where it can be kept.
    if (directory_stamped && directory.settled && platform::dos::HostFileMissing(file_name)) {
      KeptAbsence().Keep(file_name, directory, Absent{});
    }
    return false;
  }
  KeptAbsence().Forget();
  // Stamped before the read: a change made while it reads changes the stamp too.
  platform::dos::FileStamp stamp;
  const bool stamped = file.Stamp(stamp);
  if (const std::vector<std::string>* kept = stamped ? KeptLines().Find(file_name, stamp) : nullptr) {
    file.Close();  // read-only: nothing is lost when the close fails
    for (const std::string& line : *kept) doorkit::DoorWriteLn(ExpandMenuMacros(line));
    return true;
  }
  KeptLines().Forget();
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
  if (stamped) KeptLines().Keep(file_name, stamp, std::move(lines));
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
// by another node or the sysop meanwhile is seen.
void ActOnMenuKey(char key) {
  switch (key) {
    case '1':
    case 'W':
      RequestWithdrawal();
      ReadAccount();
      ShowMenu();
      break;
    case '2':
    case 'D':
      RequestDeposit();
      ReadAccount();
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
