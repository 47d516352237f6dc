// The door program: the kit's start-up, then the door's own start-up and menu loop.
#include <string_view>

#include "door/Bank.h"
#include "door/DoorState.h"
#include "door/Handback.h"
#include "door/Menu.h"
#include "door/NodeHold.h"
#include "door/NodeTime.h"
#include "door/Settings.h"
#include "door/TransactionJournal.h"
#include "door/TransactionLog.h"
#include "doorkit/AccountName.h"
#include "doorkit/DoorInit.h"
#include "doorkit/Session.h"
#include "doorkit/SessionEvents.h"
#include "doorkit/TermDetect.h"
#include "host/HostInstall.h"
#include "platform/Halt.h"
#include "platform/StandardOptions.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: minvault CONFIG-FILE [/L | IRQ]\n"
    "       minvault --help | --version\n"
    "The time bank door, started by the BBS for one caller (the drop file says who),\n"
    "in the directory that holds the bank minvault.dat.\n"
    "  CONFIG-FILE  the node's configuration file\n"
    "  /L           a local session on this terminal: the door asks for a name\n"
    "  IRQ          the serial port's nonstandard IRQ, 0-15\n"
    "See minvault(1) and the BBS guide.\n";

int DoorMain(int argc, char** argv) {
  door::EnableTransactionLog(true);
  doorkit::SetSessionEventHook(door::LogSessionEvent);  // the kit's forced ends go into minvault.log
  doorkit::SetStartupErrorHook(door::LogStartupError);  // and its start-up errors
  doorkit::DoorInit(argc, argv);
  platform::AddExitProc(door::LogHangupAtExit);
  doorkit::Session.DoorName = "Minvault v" + door::VersionText;
  door::ReadSettings();
  door::AccountName = platform::text::UpperStr(doorkit::AccountUserName());
  door::ReadHandbackSetting();
  // NodePath followed directly by doors.tmp; optional when another hand-back form
  // tells the host the caller's time.
  const bool node_file_present = door::NodeTimeFileRequired() || door::NodeTimeFilePresent();
  // Before the door reads or tidies any of the node's files: a second door on them is
  // refused here, and the first goes on untouched.
  door::HoldNode(node_file_present);
  if (node_file_present) {
    door::ReadNodeTime();
  } else {
    door::StartNodeTimeFromDropFile();
  }
  door::StartHandback(node_file_present);
  // Transactions that killed doors left are finished or undone before this door
  // changes any record.
  door::RequireWritableBank();
  door::StartJournal();
  door::EventPending = (door::NodeRecord.NodeFlags & door::kNodeFlagEventCut) != 0;
  door::FindOrCreateAccount();
  door::ReadAccount();
  door::RipOn = doorkit::RipByTerminal(doorkit::Session.Rip);
  door::QuitRequested = false;
  door::RipEnable();
  door::ShowMenu();
  door::MenuLoop();
}

}  // namespace

int main(int argc, char** argv) {
  // A first argument that starts with "--" is an option, not a configuration file;
  // parameter 2 and further ones keep their meaning (/L, the IRQ, ignored).
  if (argc > 1) {
    if (const auto answered = platform::AnswerStandardOption(argv[1], "minvault", kUsage)) return *answered;
  }
  host::InstallHost();
  return platform::RunProgram(DoorMain, argc, argv);
}
