// DORINFO1.DEF, the drop file of BBS type RBBS (always node 1's name): port, speed,
// first and last name, city, graphics, security and time.
#include "doorkit/DropCommon.h"
#include "doorkit/DropFiles.h"
#include "doorkit/Session.h"

namespace doorkit {

void ReadDorinfo() {
  DropLineReader file({"dorinfo1.def", "dorinfo1.def", "DORINFO1.DEF", " ERROR reading from file: ", ""});
  file.Skip(3);                                        // lines 1-3
  Session.ComPort = PortFromComLine(file.Text());      // line 4
  Session.BaudRate = file.Number();                    // line 5: "2400 BAUD,N,8,1", first word
  file.Skip();                                         // line 6
  const std::string first_name = file.Text();          // line 7
  const std::string last_name = file.Text();           // line 8
  Session.UserName = Cut255(first_name + " " + last_name);
  Session.UserAlias = Session.UserName;
  Session.UserCity = file.Text();                      // line 9
  Session.AnsiOn = file.Text() == "1";                 // line 10
  Session.SecurityLevel = Low16(file.Number());        // line 11
  Session.TimeLimit = Low16(file.Number());            // line 12
  file.Finish();
}

}  // namespace doorkit
