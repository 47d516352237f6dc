// The console's text before and beside the screen: what the program writes for the
// sysop at start-up (messages, prompts) and the console's own line input. The program's
// main installs the host's terminal console; until then text goes to standard error and
// lines come from standard input.
#pragma once

#include <string>
#include <string_view>

namespace platform::screen {

// How a sysop notice (an error that ends the program) was shown before its copy for
// standard error.
enum class NoticeShown {
  kEarlyConsole,  // through ConsoleEarlyWrite
  kDoorOutput,    // through the kit's output: the local screen and the caller's line
  kNotShown,      // nowhere yet
};

class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;
  virtual void Write(std::string_view cp437_text) = 0;
  virtual std::string ReadLine(int max_chars) = 0;
  // See ConsoleNoticeToStderr; a console with no standard error of its own (a test's)
  // takes nothing.
  virtual void NoticeToStderr(std::string_view /*cp437_text*/, NoticeShown /*shown*/) {}
};

// nullptr puts back the plain standard streams.
void InstallConsoleDevice(ConsoleDevice* device);
// The installed device; nullptr while the plain standard streams stand in.
ConsoleDevice* InstalledConsoleDevice();

// Text for the sysop before the screen is set up (start-up messages and prompts):
// written to the terminal as UTF-8 (CR, LF, BS and BEL as controls), or to standard
// error when standard output is no terminal; it also goes into the screen buffer, as
// into screen memory. Once the presenter runs, it is written through Crt. cp437 bytes.
void ConsoleEarlyWrite(std::string_view cp437_text);

// A copy of a sysop notice on standard error, for a sysop who watches no local screen:
// a BBS's log of its doors' errors, or the terminal the door was started on. Left out
// where the text has already appeared on that same file (the console wrote it there,
// or standard error is the caller's line that was sent the text). cp437 bytes.
void ConsoleNoticeToStderr(std::string_view cp437_text, NoticeShown shown);

// The console's own line input: echo on the console, Backspace, Enter ends the line;
// at most max_chars characters are taken; other keys are ignored. It reads the local
// keyboard (echo through Crt) once the presenter runs or a test installed a keyboard,
// the terminal before that, and a line of standard input when that is no terminal.
// When the input has ended with nothing typed, the program halts with code 0.
std::string ConsoleReadLine(int max_chars);

}  // namespace platform::screen
