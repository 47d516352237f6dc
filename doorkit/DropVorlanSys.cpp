// VORLAN.SYS, the drop file of BBS type VORLAN: name, security, graphics, time, node,
// port, speed, error correction and alias.
#include "doorkit/DropCommon.h"
#include "doorkit/DropFiles.h"
#include "doorkit/Session.h"

namespace doorkit {

void ReadVorlanSys() {
  DropLineReader file({"vorlan.sys", "VORLAN.SYS", "VORLAN.SYS", " ERROR reading from file: ", "!"});
  file.Skip();                                             // line 1
  Session.UserName = file.Text();                          // line 2
  file.Skip();                                             // line 3
  Session.SecurityLevel = Low16(file.Number());            // line 4
  file.Skip();                                             // line 5
  Session.AnsiOn = file.Text() == "Y";                     // line 6
  Session.TimeLimit = Low16(file.Number());                // line 7
  file.Skip(3);                                            // lines 8-10
  Session.NodeNumber = Low16(file.Number());               // line 11
  Session.ComPort = Low16(file.Number());                  // line 12
  Session.BaudRate = file.Number();                        // line 13
  file.Skip(2);                                            // lines 14-15
  if (file.Text() == "Y") Session.ErrorCorrecting = true;  // line 16
  file.Skip(2);                                            // lines 17-18
  Session.UserAlias = file.Text();                         // line 19
  file.Finish();
}

}  // namespace doorkit
