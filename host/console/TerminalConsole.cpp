// The console before and beside the presenter: sysop text written straight to the
// terminal as UTF-8, and the console's line input from the keyboard, the terminal or
// a script on standard input. Text always lands in the screen buffer too, as it did in
// screen memory.
#include "host/console/TerminalConsole.h"

#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/Halt.h"
#include "platform/clock/Clock.h"
#include "host/console/KeyDecoder.h"
#include "platform/bios/LocalKeyboard.h"
#include "host/console/Presenter.h"
#include "host/console/PresenterInternal.h"
#include "host/console/SysopTerminal.h"
#include "platform/screen/TextWindow.h"
#include "host/WaitSet.h"
#include "host/lines/LineRegistry.h"
#include "platform/file/WriteAll.h"
#include "platform/text/Cp437.h"

namespace host::console {

namespace {

constexpr char kBEL = '\a';
constexpr uint8_t kEnter = 13;
constexpr uint8_t kBackspace = 8;
constexpr int kEscapeWaitMs = 25;

// Where sysop text goes before the presenter runs. When the terminal is not the
// sysop's (it may be the caller's), sysop text must never reach it: only a standard
// error that is no terminal (a log) takes it.
std::optional<int> EarlyOutputFd() {
  if (!TerminalIsSysops()) {
    if (isatty(STDERR_FILENO) == 1) return std::nullopt;
    return STDERR_FILENO;
  }
  return isatty(STDOUT_FILENO) == 1 ? STDOUT_FILENO : STDERR_FILENO;
}


// Whether two descriptors lead to the same file or terminal.
bool SameFile(int a, int b) {
  struct stat first {};
  struct stat second {};
  if (fstat(a, &first) != 0 || fstat(b, &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// cp437 text as the terminal shows it: glyphs in UTF-8, CR, LF, BS and BEL as controls.
std::string TerminalText(std::string_view cp437_text) {
  std::string out;
  for (char c : cp437_text) {
    if (c == '\r' || c == '\n' || c == '\b' || c == kBEL) {
      out.push_back(c);
    } else {
      platform::text::AppendUtf8(out, platform::text::Cp437ToUnicode(static_cast<uint8_t>(c)));
    }
  }
  return out;
}

// The same text into the screen buffer without a second beep.
void MirrorOnScreen(std::string_view cp437_text) {
  for (char c : cp437_text) {
    if (c != kBEL) platform::screen::Crt().Write(c);
  }
}

// Echo of line input: on the screen buffer always, on the terminal when the
// presenter is not drawing it.
void Echo(std::string_view cp437_text, bool to_terminal) {
  MirrorOnScreen(cp437_text);
  if (!to_terminal) return;
  // A terminal that takes nothing more leaves nowhere to show it: the text is dropped.
  if (const std::optional<int> fd = EarlyOutputFd()) {
    static_cast<void>(platform::file::WriteAll(*fd, TerminalText(cp437_text)));
  }
}

// One step of line editing; true when the line is complete.
bool EditLine(std::string& line, uint8_t key, int max_chars, bool to_terminal) {
  if (key == kEnter) {
    Echo("\r\n", to_terminal);
    return true;
  }
  if (key == kBackspace) {
    if (!line.empty()) {
      line.pop_back();
      Echo("\b \b", to_terminal);
    }
    return false;
  }
  if (key < 32) return false;  // other controls and Esc do not edit the line
  if (static_cast<int>(line.size()) < max_chars) {
    line.push_back(static_cast<char>(key));
    Echo(std::string_view(line).substr(line.size() - 1), to_terminal);
  }
  return false;
}

std::string ReadLineFromKeyboard(int max_chars) {
  std::string line;
  platform::bios::KeySource& keyboard = platform::bios::LocalKeyboard();
  for (;;) {
    while (!keyboard.KeyPressed()) {
      platform::clock::GetClock().Idle(1000);
      platform::CheckTermination();
    }
    const uint8_t key = keyboard.ReadKey();
    if (key == 0) {
      keyboard.ReadKey();  // an extended key does not edit the line
      continue;
    }
    if (EditLine(line, key, max_chars, false)) return line;
  }
}

// The terminal in non-canonical mode without echo for the life of the read.
class RawTerminalInput {
 public:
  RawTerminalInput() {
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    changed_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  ~RawTerminalInput() {
    if (changed_) static_cast<void>(tcsetattr(STDIN_FILENO, TCSANOW, &saved_));
  }
  RawTerminalInput(const RawTerminalInput&) = delete;
  RawTerminalInput& operator=(const RawTerminalInput&) = delete;

 private:
  termios saved_{};
  bool changed_ = false;
};

// The terminal's descriptor in the wait set while the line is read.
class WaitOnStdin {
 public:
  WaitOnStdin() { AddWaitFd(STDIN_FILENO); }
  ~WaitOnStdin() { RemoveWaitFd(STDIN_FILENO); }
  WaitOnStdin(const WaitOnStdin&) = delete;
  WaitOnStdin& operator=(const WaitOnStdin&) = delete;
};

bool StdinReadable(int timeout_ms) {
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  const int ready = poll(&fd, 1, timeout_ms);
  return ready > 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

enum class ByteRead { Byte, EndOfInput };

ByteRead ReadStdinByte(uint8_t& byte) {
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got == 1) return ByteRead::Byte;
    if (got < 0 && errno == EINTR) {
      platform::CheckTermination();
      continue;
    }
    return ByteRead::EndOfInput;
  }
}

// Nobody is left to type the line: the program cannot go on.
[[noreturn]] void InputEnded() { platform::Halt(0); }

std::string ReadLineFromTerminal(int max_chars) {
  RawTerminalInput raw;
  WaitOnStdin wait_on_stdin;
  KeyDecoder decoder;
  Utf8Decoder utf8;
  std::string line;
  for (;;) {
    if (!StdinReadable(0)) {
      decoder.NoInput();
      while (!decoder.Pending() && !StdinReadable(0)) {
        platform::clock::GetClock().Idle(1000);
        platform::CheckTermination();
      }
    }
    if (!decoder.Pending()) {
      uint8_t byte = 0;
      if (ReadStdinByte(byte) == ByteRead::EndOfInput) InputEnded();
      if (const std::optional<char32_t> code_point = utf8.Feed(byte)) {
        decoder.Char(*code_point);
        // A lone ESC is told from the start of a key sequence by a short pause.
        if (*code_point == 0x1B && !StdinReadable(kEscapeWaitMs)) decoder.NoInput();
      }
    }
    while (decoder.Pending()) {
      const uint8_t key = decoder.Take();
      if (key == 0) {
        decoder.Take();
        continue;
      }
      if (EditLine(line, key, max_chars, true)) return line;
    }
  }
}

std::string ReadLineFromScript(int max_chars) {
  std::string line;
  bool got_any = false;
  for (;;) {
    uint8_t byte = 0;
    if (ReadStdinByte(byte) == ByteRead::EndOfInput) {
      if (!got_any) InputEnded();
      break;
    }
    got_any = true;
    if (byte == '\n') break;
    if (byte == '\r') continue;
    if (static_cast<int>(line.size()) < max_chars) line.push_back(static_cast<char>(byte));
  }
  // Shown like typed input, so a transcript reads as a dialogue.
  Echo(line, true);
  Echo("\r\n", true);
  return line;
}

class TerminalLines : public platform::screen::ConsoleDevice {
 public:
  void Write(std::string_view cp437_text) override {
    if (PresenterActive()) {
      platform::screen::Crt().Write(cp437_text);
      return;
    }
    Echo(cp437_text, true);
  }

  void NoticeToStderr(std::string_view cp437_text, platform::screen::NoticeShown shown) override {
    std::optional<int> shown_on;
    if (shown == platform::screen::NoticeShown::kEarlyConsole && !PresenterActive()) shown_on = EarlyOutputFd();
    if (shown == platform::screen::NoticeShown::kDoorOutput && lines::StdioLineInUse()) shown_on = STDOUT_FILENO;
    if (shown_on && (*shown_on == STDERR_FILENO || SameFile(*shown_on, STDERR_FILENO))) return;
    // Nowhere left to say it when standard error takes nothing.
    static_cast<void>(platform::file::WriteAll(STDERR_FILENO, TerminalText(cp437_text)));
  }

  std::string ReadLine(int max_chars) override {
    if (max_chars < 0) max_chars = 0;
    if (platform::bios::LocalKeyboardInstalled() || PresenterActive()) return ReadLineFromKeyboard(max_chars);
    if (isatty(STDIN_FILENO) == 1) return ReadLineFromTerminal(max_chars);
    return ReadLineFromScript(max_chars);
  }
};

}  // namespace

platform::screen::ConsoleDevice& TerminalConsole() {
  static TerminalLines console;
  return console;
}

}  // namespace host::console
