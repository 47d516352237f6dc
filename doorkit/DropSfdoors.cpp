// SFDOORS.DAT, the drop file of BBS type SF: name, speed, port, time, graphics,
// security, error correction and node.
#include "doorkit/DropCommon.h"
#include "doorkit/DropFiles.h"
#include "doorkit/Session.h"

namespace doorkit {

void ReadSfdoors() {
  DropLineReader file({"sfdoors.dat", "sfdoors.dat", "SFDOORS.DAT", " ERROR reading from file: ", "!"});
  file.Skip();                                             // line 1
  Session.UserName = file.Text();                          // line 2
  Session.UserAlias = Session.UserName;
  file.Skip(2);                                            // lines 3-4
  Session.BaudRate = file.Number();                        // line 5
  Session.ComPort = Low16(file.Number());                  // line 6
  Session.TimeLimit = Low16(file.Number());                // line 7
  file.Skip(2);                                            // lines 8-9
  Session.AnsiOn = file.Text() == "TRUE";                  // line 10
  Session.SecurityLevel = Low16(file.Number());            // line 11
  file.Skip(9);                                            // lines 12-20
  if (file.Text() == "TRUE") Session.ErrorCorrecting = true;  // line 21
  file.Skip(2);                                            // lines 22-23
  Session.NodeNumber = Low16(file.Number());               // line 24
  file.Finish();
}

}  // namespace doorkit
