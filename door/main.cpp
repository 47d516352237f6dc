// The door program: the kit's start-up, then the door's own start-up and menu loop.
#include "door/Bank.h"
#include "door/DoorState.h"
#include "door/Menu.h"
#include "door/NodeTime.h"
#include "door/Settings.h"
#include "doorkit/DoorInit.h"
#include "doorkit/Session.h"
#include "doorkit/TermDetect.h"
#include "platform/Halt.h"

namespace {

int DoorMain(int argc, char** argv) {
  DoorInit(argc, argv);
  Session.DoorName = "Minvault v" + VersionText;
  ReadSettings();
  AccountName = UpperStr(Session.UserName);
  ReadNodeTime();  // NodePath followed directly by doors.tmp
  EventPending = (NodeRecord.NodeFlags & kNodeFlagEventCut) != 0;
  FindOrCreateAccount();
  ReadAccount();
  RipOn = RipDetect();
  QuitRequested = false;
  RipEnable();
  ShowMenu();
  MenuLoop();
}

}  // namespace

int main(int argc, char** argv) { return platform::RunProgram(DoorMain, argc, argv); }
