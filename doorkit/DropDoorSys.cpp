// DOOR.SYS, the drop file of BBS type GAP: 38 lines, of which the kit uses the port,
// speed, node, caller's name, city, phone, security, time, graphics, alias and the
// error-correction flag.
#include "doorkit/DropCommon.h"
#include "doorkit/DropFiles.h"
#include "doorkit/Session.h"

namespace doorkit {

void ReadDoorSys() {
  DropLineReader file({"door.sys", "door.sys", "DOOR.SYS", " ERROR: Could not read from file: ", ""});
  Session.ComPort = PortFromComLine(file.Text());  // line 1: COM0: is a local call
  if (Session.ComPort != 0) {
    Session.BaudRate = file.Number();  // line 2
  } else {
    file.Skip();
    Session.BaudRate = 0;
  }
  file.Skip();                                    // line 3
  Session.NodeNumber = Low16(file.Number());      // line 4
  file.Skip(5);                                   // lines 5-9
  Session.UserName = file.Text();                 // line 10
  Session.UserCity = file.Text();                 // line 11
  Session.UserPhone = file.Text();                // line 12
  file.Skip(2);                                   // lines 13-14
  Session.SecurityLevel = Low16(file.Number());   // line 15
  file.Skip(3);                                   // lines 16-18
  Session.TimeLimit = Low16(file.Number());       // line 19
  Session.AnsiOn = file.Text() == "GR";           // line 20
  file.Skip(15);                                  // lines 21-35
  Session.UserAlias = file.Text();                // line 36
  file.Skip();                                    // line 37
  if (file.Text() == "Y") Session.ErrorCorrecting = true;  // line 38
  file.Finish();
}

}  // namespace doorkit
