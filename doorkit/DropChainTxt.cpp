// CHAIN.TXT, the drop file of BBS type WWIV: alias, name, security, graphics, the
// remaining time in seconds (WWIV 5 writes them with ".00"), speed and port.
#include "doorkit/DropCommon.h"
#include "doorkit/DropFiles.h"
#include "doorkit/Session.h"

namespace doorkit {

void ReadChainTxt() {
  DropLineReader file({"CHAIN.TXT", "CHAIN.TXT", "CHAIN.TXT", " ERROR reading from file: ", "!"});
  file.Skip();                                              // line 1
  Session.UserAlias = file.Text();                          // line 2
  Session.UserName = file.Text();                           // line 3
  file.Skip(7);                                             // lines 4-10
  Session.SecurityLevel = Low16(file.Number());             // line 11
  file.Skip(2);                                             // lines 12-13
  Session.AnsiOn = file.Text() == "1";                      // line 14
  file.Skip();                                              // line 15
  Session.TimeLimit = MinutesFromSeconds(file.NumberWithFraction());  // line 16, "%8ld.00"
  file.Skip(3);                                             // lines 17-19
  Session.BaudRate = file.Number();                         // line 20
  Session.ComPort = Low16(file.Number());                   // line 21
  file.Finish();
}

}  // namespace doorkit
