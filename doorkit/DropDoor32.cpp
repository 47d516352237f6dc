// DOOR32.SYS, the drop file of BBS type DOOR32: eleven lines giving the connection
// (comm type and handle), speed, caller's names, security, minutes left, emulation and
// node. The connection becomes the line behind a COM port: a telnet socket or serial
// device the BBS passed open, a COM port by number, or the door's standard input and
// output (comm type 0, unless the sysop declared the door's terminal their own).
#include <optional>
#include <string>

#include "doorkit/DoorInit.h"
#include "doorkit/DropCommon.h"
#include "doorkit/DropFiles.h"
#include "doorkit/Session.h"
#include "platform/screen/LocalTerminal.h"
#include "platform/pc/LineProvider.h"

namespace doorkit {

namespace {

constexpr int32_t kCommLocal = 0;
constexpr int32_t kCommSerial = 1;
constexpr int32_t kCommTelnet = 2;
constexpr int32_t kEmulationRip = 3;  // line 10: the terminal takes RIPscrip
// A remote caller whose speed line says 0 (as telnet BBSes write) runs at this speed.
constexpr int32_t kRemoteDefaultSpeed = 38400;
// The handle of a telnet caller whose socket the BBS keeps for itself (ENiGMA½ writes
// it, and runs the door on a pseudo-terminal it relays to the caller).
constexpr int32_t kNoHandle = -1;
constexpr int kFirstPort = 1;
constexpr int kLastPort = 4;

[[noreturn]] void Door32Fatal(const std::string& problem) {
  KitFatal(" ERROR: DOOR32.SYS " + problem + "!");
}

// The COM port the drop file's line stands behind (see PortForLine).
int16_t PortFor(const platform::pc::LineSetting& line) {
  const std::optional<int> port = platform::pc::Lines().PortForLine(line);
  if (!port) Door32Fatal("caller has no free COM port (MINVAULT_COM1-4 are all set)");
  return static_cast<int16_t>(*port);
}

int32_t RemoteSpeed(int32_t speed) { return speed > 0 ? speed : kRemoteDefaultSpeed; }

// The caller on the door's standard input and output.
void ConnectStdio(int32_t speed) {
  platform::pc::LineSetting stdio;
  stdio.kind = platform::pc::LineKind::Stdio;
  Session.ComPort = PortFor(stdio);
  Session.BaudRate = RemoteSpeed(speed);
}

void ConnectTelnet(int32_t handle, int32_t speed) {
  // No socket passed: the BBS relays the caller through the door's standard input
  // and output, so that is the caller's line (never a local session: the file calls
  // the caller remote).
  if (handle == kNoHandle) {
    ConnectStdio(speed);
    return;
  }
  if (std::string problem; !platform::pc::Lines().InheritedSocketUsable(handle, problem)) Door32Fatal(problem);
  platform::pc::LineSetting socket;
  socket.kind = platform::pc::LineKind::Socket;
  socket.fd = handle;
  Session.ComPort = PortFor(socket);
  Session.BaudRate = RemoteSpeed(speed);
}

// On Linux a serial handle of 1-4 is the COM port of that number; any other is a
// serial device the BBS passed open as that descriptor.
void ConnectSerial(int32_t handle, int32_t speed) {
  if (handle >= kFirstPort && handle <= kLastPort) {
    Session.ComPort = static_cast<int16_t>(handle);
  } else {
    if (std::string problem; !platform::pc::Lines().InheritedDeviceUsable(handle, problem)) Door32Fatal(problem);
    platform::pc::LineSetting device;
    device.kind = platform::pc::LineKind::Device;
    device.fd = handle;
    Session.ComPort = PortFor(device);
  }
  Session.BaudRate = RemoteSpeed(speed);
}

// Comm type 0 is a local session only on the terminal the sysop declared as theirs
// (MINVAULT_SYSOP_CONSOLE=1) with no port set to stdio. Otherwise the caller is on the
// door's standard input and output: some BBS packages write comm type 0 for remote
// callers and run the door on a pseudo-terminal of its own, its controlling terminal.
void ConnectLocal(int32_t speed) {
  if (platform::screen::SysopConsoleRequested() && !platform::pc::Lines().StdioLineInUse()) {
    Session.ComPort = 0;
    Session.BaudRate = 0;
    return;
  }
  ConnectStdio(speed);
}

}  // namespace

void ReadDoor32Sys() {
  DropLineReader file({"door32.sys", "door32.sys", "DOOR32.SYS", " ERROR reading from file: ", "!"});
  const int32_t comm_type = file.Number();  // line 1: 0 local, 1 serial, 2 telnet
  const int32_t handle = file.Number();     // line 2
  const int32_t speed = file.Number();      // line 3
  file.Skip(2);                             // lines 4-5: BBS software, user record
  const std::string real_name = file.Text();   // line 6
  const std::string alias = file.Text();       // line 7
  const int32_t security = file.Number();      // line 8
  const int32_t minutes_left = file.Number();  // line 9
  const int32_t emulation = file.Number();     // line 10: 0 ASCII, 1-4 ANSI and beyond, 3 RIPscrip
  const int32_t node = file.Number();          // line 11
  file.Finish();

  switch (comm_type) {
    case kCommLocal: ConnectLocal(speed); break;
    case kCommSerial: ConnectSerial(handle, speed); break;
    case kCommTelnet: ConnectTelnet(handle, speed); break;
    default: Door32Fatal("comm type " + std::to_string(comm_type) + " is not 0, 1 or 2");
  }
  // A BBS that keeps no real names leaves line 6 empty; the bank then files the caller
  // under the alias rather than under an empty name that every such caller would share.
  Session.UserName = real_name.empty() ? alias : real_name;
  Session.UserAlias = alias;
  Session.SecurityLevel = Low16(security);
  Session.TimeLimit = Low16(minutes_left);
  Session.AnsiOn = emulation >= 1 && emulation <= 4;
  Session.DropFileRip = emulation == kEmulationRip;
  Session.NodeNumber = Low16(node);
}

}  // namespace doorkit
