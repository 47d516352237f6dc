// Kit start-up and shut-down: DoorInit reads the command line and configuration lines
// 1-5, logs a local user on or dispatches to the drop-file reader, opens the port and
// prepares the screen; DoorExit, run once at program end, undoes what the door changed.
#include "doorkit/DoorInit.h"

#include <unistd.h>

#include <cctype>
#include <optional>
#include <string>

#include "doorkit/AccountName.h"
#include "doorkit/Chat.h"
#include "doorkit/DropFiles.h"
#include "doorkit/KeyInput.h"
#include "doorkit/Multitasker.h"
#include "doorkit/Output.h"
#include "doorkit/Serial.h"
#include "doorkit/Session.h"
#include "doorkit/SessionEvents.h"
#include "doorkit/SessionTime.h"
#include "doorkit/Shell.h"
#include "doorkit/StatusLine.h"
#include "doorkit/TermDetect.h"
#include "platform/Halt.h"
#include "platform/clock/Clock.h"
#include "platform/bios/LocalKeyboard.h"
#include "platform/screen/ScreenViews.h"
#include "platform/screen/LocalTerminal.h"
#include "platform/screen/TextWindow.h"
#include "platform/dos/DosFile.h"
#include "platform/dos/DosPath.h"
#include "platform/dos/HostOpen.h"
#include "platform/dos/Setting.h"
#include "platform/dos/TextFile.h"
#include "platform/pc/LineProvider.h"
#include "platform/screen/EarlyConsole.h"
#include "platform/screen/ConsoleOffer.h"

namespace doorkit {

namespace {

constexpr char kBel = 7;
constexpr char kSquare = static_cast<char>(254);
constexpr const char* kLineEnd = "\r\n";
constexpr int kLogonNameMaxChars = 126;

std::vector<std::string> door_params;

// The start-up step that runs, named as the log names its errors.
enum class StartupStage { kConfig, kDropFile, kTerminal, kIrq, kLine };
StartupStage startup_stage = StartupStage::kConfig;
StartupErrorHook startup_error_hook = nullptr;

std::string_view StageEvent(StartupStage stage) {
  switch (stage) {
    case StartupStage::kConfig: return "start-config";
    case StartupStage::kDropFile: return "start-drop";
    case StartupStage::kTerminal: return "start-terminal";
    case StartupStage::kIrq: return "start-irq";
    case StartupStage::kLine: return "start-line";
  }
  return "start";
}
// Set once the session's start time is known; a console's listing shows 0 minutes on
// before that (while the door still waits for its caller).
bool start_time_known = false;

// The kit's start-up messages: on the local screen only. The console puts them in the
// screen buffer and, until the presenter shows that, straight on the sysop's terminal.
void KitWrite(std::string_view text) { platform::screen::ConsoleEarlyWrite(text); }

std::string KitLine(bool bells, std::string_view text_after_254, bool line_end) {
  std::string line;
  if (bells) line.append(2, kBel);
  line.push_back(kSquare);
  line.append(text_after_254);
  if (line_end) line.append(kLineEnd);
  return line;
}

struct BbsType {
  const char* keyword;
  void (*reader)();
  const char* drop_file;  // as the messages name it
};

constexpr BbsType kBbsTypes[] = {
    {"GAP", ReadDoorSys, "DOOR.SYS"},         {"PCB", ReadPcboardSys, "PCBOARD.SYS"},
    {"SF", ReadSfdoors, "SFDOORS.DAT"},       {"RBBS", ReadDorinfo, "DORINFO1.DEF"},
    {"WC", ReadCallinfo, "CALLINFO.BBS"},     {"VORLAN", ReadVorlanSys, "VORLAN.SYS"},
    {"WWIV", ReadChainTxt, "CHAIN.TXT"},      {"DOOR32", ReadDoor32Sys, "DOOR32.SYS"},
};

// The BBS type configuration line 1 names; nullptr when it names none.
const BbsType* configured_type = nullptr;

// A name the drop file gives that names nobody: empty, or blanks only. Every such
// caller would share one nameless account.
bool NamesNobody(const std::string& name) { return name.find_first_not_of(' ') == std::string::npos; }

bool HasParameter(std::size_t index) { return door_params.size() > index; }

bool LocalLogonAsked() { return HasParameter(2) && UpperStr(door_params[2]) == "/L"; }

// A caller's speed when the drop file gave none (it called the session local).
constexpr int32_t kStdioCallerSpeed = 38400;

// The sysop's own terminal must be able to show the local screen and deliver keys;
// a door that could show nothing and take no key is refused at once. Standard input
// that is no terminal (a script) runs the door without a screen, as before.
void RequireSysopTerminal() {
  if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) return;
  std::string problem;
  if (platform::screen::Terminal().Usable(problem)) return;
  KitFatal(" ERROR: The sysop's console needs a terminal the system knows: " + problem +
           " (try TERM=vt100 or TERM=xterm)!");
}

// Who is the sysop: the door's own terminal is the sysop's console only after a local
// logon or with MINVAULT_SYSOP_CONSOLE=1. Otherwise everything a BBS hands the door is
// the caller's side, and a session that the drop file calls local (speed 0) serves the
// caller on standard input and output; the sysop reaches such a door through mvconsole.
void SettleWhoIsTheSysop() {
  const bool local_logon = LocalLogonAsked();
  const bool sysop_terminal = local_logon || platform::screen::SysopConsoleRequested();
  if (!sysop_terminal && Session.BaudRate == 0) {
    platform::pc::LineSetting stdio;
    stdio.kind = platform::pc::LineKind::Stdio;
    const std::optional<int> port = platform::pc::Lines().PortForLine(stdio);
    if (!port) KitFatal(" ERROR: No free COM port for the caller on standard input and output!");
    Session.ComPort = static_cast<int16_t>(*port);
    Session.BaudRate = kStdioCallerSpeed;
  }
  platform::screen::Terminal().SetIsSysops(sysop_terminal);
  if (sysop_terminal && !local_logon && platform::screen::Terminal().IsSysops()) RequireSysopTerminal();
}

void LocalLogon() {
  KitNote(" Local Logon");
  Session.UserName.clear();
  while (Session.UserName.empty()) {
    platform::CheckTermination();
    KitWrite(KitLine(false, " Please enter your name: ", false));
    Session.UserName = Cut255(platform::screen::ConsoleReadLine(kLogonNameMaxChars));
  }
}

// Parameter 2 as the nonstandard IRQ: a decimal number with an optional sign, 0 for
// text that is none. A number too large to hold is still a number, and out of range.
bool IrqParameterValid(int16_t& irq) {
  irq = 0;
  if (!HasParameter(2)) return true;
  const std::string& text = door_params[2];
  const bool negative = !text.empty() && text[0] == '-';
  const std::size_t digits_from = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  if (digits_from >= text.size()) return true;
  int32_t value = 0;
  for (std::size_t i = digits_from; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return true;
    if (value <= 15) value = value * 10 + (text[i] - '0');  // beyond 15 the size no longer matters
  }
  if (negative && value != 0) return false;
  if (value > 15) return false;
  irq = static_cast<int16_t>(value);
  return true;
}

// A door started by hand on a terminal that is not the sysop's console, with the
// caller on another line, would leave that terminal blank for the whole call: it
// says once where the local screen is. Not when the terminal is the caller's (the
// caller on standard input and output), nor into a log (standard error no terminal).
void TellTerminalWhereTheScreenIs() {
  if (!ComPortOpen() || SysopWatchesLocalScreen() || platform::pc::Lines().StdioLineInUse()) return;
  if (isatty(STDOUT_FILENO) != 1 || isatty(STDERR_FILENO) != 1) return;
  const std::string port = "COM" + std::to_string(Session.ComPort);
  platform::screen::ConsoleNoticeToStderr(KitLine(false,
                                          " The caller is on " + port +
                                              "; this terminal is not the sysop's console: watch the door with"
                                              " 'mvconsole " + std::to_string(Session.NodeNumber) +
                                              "', or set MINVAULT_SYSOP_CONSOLE=1 to show its screen here.",
                                          true),
                                  platform::screen::NoticeShown::kNotShown);
}

// What a sysop console's listing shows of this door.
platform::screen::ConsoleListing ConsoleDoorInfo() {
  platform::screen::ConsoleListing info;
  info.caller_name = Session.UserName;
  info.minutes_on = start_time_known ? MinutesOn() : int16_t{0};
  info.minutes_left = start_time_known ? MinutesLeft() : Session.TimeLimit;
  return info;
}

// The local screen and keyboard on a socket of this door's own, for a sysop console
// (mvconsole) when the door has no terminal of its own, or beside it.
void OfferSysopConsole() {
  std::string problem;
  if (!platform::screen::SysopConsoleOffer().Offer(Session.NodeNumber, ConsoleDoorInfo, problem)) {
    KitNote(" Sysop console not offered: " + problem);
  }
}

// A caller who hung up ends the door through the hang-up signal, outside any key
// wait: the local side (the sysop's screen, an attached console) still gets the carrier
// message where and in the colour the key wait writes it. The caller is gone, so
// nothing is sent. With AnsiOn false positioning and colour do nothing, as there.
void ShowHangupOnLocalSide() {
  if (!platform::HangupReceived() || Session.BaudRate == 0) return;
  if (LastSessionEvent()) return;  // the kit ended the door itself and said why
  platform::screen::TextWindow& crt = platform::screen::Crt();
  if (Session.AnsiOn) {
    crt.GotoXY(1, 23);
    crt.SetTextAttr(0x0E);  // yellow on black
  }
  crt.Write("\r\nLoss of Carrier Detected!  Returning to BBS!\r\n");
}

std::string FirstWord(const std::string& name) {
  const std::size_t blank = name.find(' ');
  return blank == std::string::npos ? name : name.substr(0, blank);
}

}  // namespace

const std::vector<std::string>& DoorParams() { return door_params; }

bool FileExists(std::string_view name) {
  if (name.empty()) return false;
  uint16_t handle = 0;
  if (platform::dos::DosOpen(name, platform::dos::kAccessRead | platform::dos::kShareDenyNone, handle) !=
      platform::dos::kErrNone) {
    return false;
  }
  return platform::dos::DosClose(handle) == platform::dos::kErrNone;
}

bool SysopWatchesLocalScreen() {
  const bool declared = LocalLogonAsked() || platform::screen::SysopConsoleRequested();
  return declared && platform::screen::Terminal().IsSysops() && isatty(STDIN_FILENO) == 1 &&
         isatty(STDOUT_FILENO) == 1;
}

void SetStartupErrorHook(StartupErrorHook hook) { startup_error_hook = hook; }

std::string DropMessageName(std::string_view shown_name) {
  return platform::dos::DisplayPath(platform::dos::HostPath(Session.DropPath + std::string(shown_name)));
}

std::string DropFileOfAnotherType() {
  for (const BbsType& type : kBbsTypes) {
    if (&type == configured_type) continue;
    std::string problem;
    if (platform::dos::HostFileReadable(Session.DropPath + type.drop_file, problem)) {
      return std::string(type.drop_file) + " is there, the drop file of BBS type " + type.keyword;
    }
  }
  return "";
}

void KitFatal(std::string_view text_after_254) {
  KitWrite(KitLine(true, text_after_254, true));
  if (!SysopWatchesLocalScreen()) {
    platform::screen::ConsoleNoticeToStderr(KitLine(false, text_after_254, true),
                                            platform::screen::NoticeShown::kEarlyConsole);
    if (startup_error_hook != nullptr) {
      // The text without the blank that follows the character 254.
      std::string_view text = text_after_254;
      if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
      const bool caller_known = startup_stage != StartupStage::kConfig && startup_stage != StartupStage::kDropFile;
      startup_error_hook(StartupError{StageEvent(startup_stage), text, caller_known});
    }
  }
  platform::Halt(0);
}

void KitNote(std::string_view text_after_254) { KitWrite(KitLine(false, text_after_254, true)); }

void ReadConfig() {
  startup_stage = StartupStage::kConfig;
  configured_type = nullptr;
  if (!HasParameter(1)) KitFatal(" ERROR: Config file name not specified on command line!");
  const std::string& config_name = door_params[1];

  platform::dos::TextFile config;
  if (!config.Open(config_name)) {
    std::string problem;
    const std::string reason = platform::dos::HostFileReadable(config_name, problem) ? "" : " (" + problem + ")";
    KitFatal(" ERROR: Unable to open file '" + config_name + "'!" + reason);
  }
  const std::string bbs_type = config.ReadText();
  Session.DropPath = config.ReadText();
  Session.BbsName = config.ReadText();
  Session.SysopName = config.ReadText();
  Session.LockedBaud = config.ReadNumber();
  const bool read_failed = config.Failed();
  if (read_failed) KitFatal(" Error in configuration file '" + config_name + "'!");
  // The data is complete; a failing close of a file opened for reading loses nothing.
  config.Close();
  // The node's NAME=value settings, before anything reads one.
  if (std::string error; !platform::dos::LoadConfigSettings(config_name, error)) {
    KitFatal(" ERROR in configuration file '" + config_name + "': " + error + "!");
  }

  if (LocalLogonAsked()) {
    startup_stage = StartupStage::kTerminal;
    RequireSysopTerminal();
    LocalLogon();
    return;
  }

  if (Session.DropPath.empty() || Session.DropPath.back() != '\\') {
    Session.DropPath = Cut255(Session.DropPath + '\\');
  }

  const std::string keyword = UpperStr(bbs_type);
  for (const BbsType& type : kBbsTypes) {
    if (keyword == type.keyword) configured_type = &type;
  }
  if (configured_type == nullptr) KitFatal(" Error in configuration--invalid BBS type '" + keyword + "'!");
  startup_stage = StartupStage::kDropFile;
  configured_type->reader();
  // The account falls back on the other name when the one it takes is blank, so only
  // a file with no name at all names nobody.
  if (NamesNobody(AccountUserName())) {
    KitFatal(" ERROR: " + DropMessageName(configured_type->drop_file) + " gives no caller's name!");
  }

  if (Session.LockedBaud != 0) {
    KitNote(" Serial port locked at: " + std::to_string(Session.LockedBaud));
  }
}

void DoorInit(int argc, char** argv) {
  door_params.clear();
  start_time_known = false;
  for (int i = 0; i < argc; ++i) door_params.emplace_back(argv[i] != nullptr ? argv[i] : "");
  // A SIGTERM or SIGHUP from here on ends the program through its exit procedures.
  platform::InstallTerminationSignals();
  // The sysop's chat and shell keys.
  RegisterChatKey();
  RegisterShellKey();

  Session.Multitasker = DetectMultitasker();
  if (platform::screen::Terminal().StartupVideoMode() == 7) Session.VideoSegment = 0xB000;

  ReadConfig();
  // After the configuration file, whose lines may carry the node's settings; the
  // account name is taken from the drop file only after this. A bad value is a fault
  // of the node's set-up, logged as start-config.
  startup_stage = StartupStage::kConfig;
  if (std::string problem; !ReadAccountNameSetting(problem)) KitFatal(problem);
  // Read with the configuration, so a note about it stands with the start-up text.
  std::string rip_problem;
  Session.Rip = ReadRipSetting(rip_problem);
  if (!rip_problem.empty()) KitNote(" " + rip_problem);
  startup_stage = StartupStage::kTerminal;
  SettleWhoIsTheSysop();

  // Offered before DoorExit is registered, so DoorExit runs first at the end and the
  // console still sees the door's last screen.
  OfferSysopConsole();
  platform::AddExitProc(DoorExit);

  Session.FirstName = FirstWord(Session.UserName);

  startup_stage = StartupStage::kIrq;
  if (!IrqParameterValid(Session.IrqOverride)) KitFatal(" ERROR: Invalid Nonstandard IRQ!");

  startup_stage = StartupStage::kLine;
  ComOpen(Session.ComPort);
  if (std::string problem; ComPortOpen() && !platform::pc::Lines().PortLineOpened(Session.ComPort, problem)) {
    KitFatal(" ERROR: COM" + std::to_string(Session.ComPort) + " cannot be opened: " + problem + "!");
  }
  TellTerminalWhereTheScreenIs();
  ComSetParams(Session.LockedBaud != 0 ? Session.LockedBaud : Session.BaudRate, 8, 0, 1);
  SuperviseSendWaits();

  const platform::clock::TimeOfDay now = platform::clock::GetClock().Now();
  Session.StartTime = StartTimeOfDay{now.hour, now.minute, now.second};
  start_time_known = true;

  // The retrace wait against CGA snow has no counterpart on the host screen.

  platform::screen::TextWindow& crt = platform::screen::Crt();
  crt.SetTextAttr(7);
  crt.Window(1, 1, 80, 25);
  crt.ClrScr();
  crt.Window(1, 1, 80, 23);
  if (platform::screen::Terminal().IsSysops()) platform::screen::Terminal().Start();

  StatusLine(true);
}

void DoorExit() {
  ShowHangupOnLocalSide();
  DoorColor(7, 0);
  platform::clock::GetClock().Delay(1000);
  ComClose();
  platform::screen::TextWindow& crt = platform::screen::Crt();
  crt.SetTextAttr(7);
  crt.Window(1, 24, 80, 25);
  crt.ClrScr();
  // Show the final screen, then hand the terminal back to whoever started the door.
  platform::screen::RefreshScreenViews();
  platform::screen::Terminal().Stop();
  platform::screen::SysopConsoleOffer().Withdraw();
}

}  // namespace doorkit
