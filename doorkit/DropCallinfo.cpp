// CALLINFO.BBS, the drop file of BBS type WC: 35 lines; the speed is a code, the port
// a COMn line far down the file.
#include "doorkit/DropCommon.h"
#include "doorkit/DropFiles.h"
#include "doorkit/Session.h"

namespace doorkit {

void ReadCallinfo() {
  DropLineReader file({"callinfo.bbs", "callinfo.bbs", "CALLINFO.BBS", " ERROR reading from file: ", "!"});
  Session.UserName = file.Text();                                            // line 1
  Session.UserAlias = Session.UserName;
  Session.BaudRate = CallinfoSpeed(NumberOrZero(file.Text()), Session.BaudRate);  // line 2
  Session.UserCity = file.Text();                                            // line 3
  Session.SecurityLevel = Low16(file.Number());                              // line 4
  Session.TimeLimit = Low16(file.Number());                                  // line 5
  Session.AnsiOn = file.Text() == "COLOR";                                   // line 6
  file.Skip(10);                                                             // lines 7-16
  Session.UserPhone = file.Text();                                           // line 17
  file.Skip(11);                                                             // lines 18-28
  Session.ComPort = PortFromComLine(file.Text());                            // line 29
  file.Skip(3);                                                              // lines 30-32
  Session.ErrorCorrecting = file.Text() != "Normal Connection";             // line 33
  file.Skip();                                                               // line 34
  Session.NodeNumber = Low16(file.Number());                                 // line 35
  file.Finish();
}

}  // namespace doorkit
