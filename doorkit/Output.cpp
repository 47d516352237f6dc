// Door output: each string goes through the local ANSI interpreter onto the console's
// text window and, for a remote caller, unchanged to the serial driver.
#include "doorkit/Output.h"

#include <string>

#include "doorkit/Serial.h"
#include "doorkit/Session.h"
#include "doorkit/StatusLine.h"
#include "platform/console/TextWindow.h"

namespace {

constexpr char kESC = '\x1b';
constexpr char kNUL = '\x00';
constexpr char kBS = '\x08';
constexpr char kHT = '\x09';
constexpr char kFF = '\x0c';
constexpr char kDEL = '\x7f';
constexpr char kBEL = '\x07';
constexpr std::size_t kEscapeBufferMax = 255;

// The escape buffer's length was the interpreter's state: 0 normal, 1 after ESC,
// 2 after ESC[, 3 or more while parameters are collected.
enum class AnsiState { Normal, AfterEsc, AfterBracket, Parameters };

struct Interpreter {
  AnsiState state = AnsiState::Normal;
  std::string escape_buffer;  // the sequence so far, ESC and "[" included
  uint8_t saved_col = 1;
  uint8_t saved_row = 1;
};

Interpreter& Ansi() {
  static Interpreter interpreter;
  return interpreter;
}

// ANSI colour digit d to PC colour: the red and blue bits exchanged (a self-inverse map).
constexpr uint8_t kSwapRedBlue[8] = {0, 4, 2, 6, 1, 5, 3, 7};

platform::TextWindow& Screen() { return platform::Crt(); }

// Cursor targets wrap as 8-bit values; one outside the window leaves the cursor alone.
void MoveTo(int col, int row) {
  Screen().GotoXY(static_cast<uint8_t>(col), static_cast<uint8_t>(row));
}

void MoveBy(int delta_col, int delta_row) {
  MoveTo(Screen().WhereX() + delta_col, Screen().WhereY() + delta_row);
}

void ClearWindow() { Screen().ClrScr(); }

// Reads decimal digits from the front of the parameters, 16-bit with wrap; no digit gives 0.
uint16_t ReadNumber(std::string_view& params) {
  uint16_t value = 0;
  while (!params.empty() && params.front() >= '0' && params.front() <= '9') {
    value = static_cast<uint16_t>(value * 10 + (params.front() - '0'));
    params.remove_prefix(1);
  }
  return value;
}

bool TakeSemicolon(std::string_view& params) {
  if (params.empty() || params.front() != ';') return false;
  params.remove_prefix(1);
  return true;
}

bool StartsWithDigit(std::string_view params) {
  return !params.empty() && params.front() >= '0' && params.front() <= '9';
}

uint8_t ApplySgr(uint8_t attr, uint16_t n) {
  if (n == 0) return 0x07;
  if (n == 1) return attr | 0x08;
  if (n == 5) return attr | 0x80;
  if (n >= 30 && n <= 37) return static_cast<uint8_t>((attr & 0xF8) | kSwapRedBlue[n - 30]);
  if (n >= 40 && n <= 47) return static_cast<uint8_t>((attr & 0x8F) | (kSwapRedBlue[n - 40] << 4));
  return attr;
}

void EndSequence() {
  Ansi().escape_buffer.clear();
  Ansi().state = AnsiState::Normal;
}

void NormalChar(char c) {
  switch (c) {
    case kESC:
      Ansi().escape_buffer.assign(1, kESC);
      Ansi().state = AnsiState::AfterEsc;
      return;
    case kNUL:
      return;
    case kBS:
    case kDEL:
      if (Screen().WhereX() != 1) Screen().Write("\b \b");
      return;
    case kHT:
      do {
        Screen().Write(' ');
      } while (Screen().WhereX() % 8 != 1);
      return;
    case kFF:
      ClearWindow();
      return;
    default:
      Screen().Write(c);
      return;
  }
}

void AfterEscChar(char c) {
  if (c == '[') {
    Ansi().escape_buffer.push_back('[');
    Ansi().state = AnsiState::AfterBracket;
    return;
  }
  Screen().Write(kESC);
  if (c == kESC) return;  // a new sequence starts with this ESC
  Screen().Write(c);
  EndSequence();
}

void AfterBracketChar(char c) {
  Interpreter& ansi = Ansi();
  switch (c) {
    case 'A': MoveBy(0, -1); break;
    case 'B': MoveBy(0, 1); break;
    case 'C': MoveBy(1, 0); break;
    case 'D': MoveBy(-1, 0); break;
    case 'H':
    case 'F': MoveTo(1, 1); break;
    case 'K': Screen().ClrEol(); break;
    case 's':
      ansi.saved_col = static_cast<uint8_t>(Screen().WhereX());
      ansi.saved_row = static_cast<uint8_t>(Screen().WhereY());
      break;
    case 'u': MoveTo(ansi.saved_col, ansi.saved_row); break;
    default:
      if (c >= '0' && c <= '9') {
        ansi.escape_buffer.push_back(c);
        ansi.state = AnsiState::Parameters;
        return;
      }
      break;  // anything else drops the sequence, c included
  }
  EndSequence();
}

void FinalChar(std::string_view params, char final_char) {
  switch (final_char) {
    case 'A': MoveBy(0, -ReadNumber(params)); break;
    case 'B': MoveBy(0, ReadNumber(params)); break;
    case 'C': MoveBy(ReadNumber(params), 0); break;
    case 'D': MoveBy(-ReadNumber(params), 0); break;
    case 'H':
    case 'F': {
      const uint16_t row = ReadNumber(params);
      if (!TakeSemicolon(params)) {
        MoveTo(1, row);
      } else if (StartsWithDigit(params)) {
        MoveTo(ReadNumber(params), row);
      }
      break;
    }
    case 'J':
      if (ReadNumber(params) == 2) ClearWindow();
      break;
    case 'm': {
      uint8_t attr = Screen().TextAttr();
      do {
        attr = ApplySgr(attr, ReadNumber(params));
      } while (TakeSemicolon(params));
      Screen().SetTextAttr(attr);
      break;
    }
    default:
      break;
  }
}

void ParametersChar(char c) {
  Interpreter& ansi = Ansi();
  if ((c >= '0' && c <= '9') || c == ';') {
    // A string of the system holds at most 255 characters; further ones are lost.
    if (ansi.escape_buffer.size() < kEscapeBufferMax) ansi.escape_buffer.push_back(c);
    return;
  }
  const std::string params = ansi.escape_buffer.substr(2);
  EndSequence();
  FinalChar(params, c);
}

void RemoteSend(std::string_view text) {
  if (Session.BaudRate != 0) ComSendString(text);
}

std::string_view Cut(std::string_view text) { return text.substr(0, 255); }

}  // namespace

void LocalWriteChar(char c) {
  switch (Ansi().state) {
    case AnsiState::Normal: NormalChar(c); return;
    case AnsiState::AfterEsc: AfterEscChar(c); return;
    case AnsiState::AfterBracket: AfterBracketChar(c); return;
    case AnsiState::Parameters: ParametersChar(c); return;
  }
}

void LocalWrite(std::string_view text) {
  for (char c : text) LocalWriteChar(c);
}

std::string AnsiColorSequence(uint16_t attribute) {
  static constexpr const char* kForeground[8] = {";30", ";34", ";32", ";36", ";31", ";35", ";33", ";37"};
  static constexpr const char* kBackground[8] = {";40", ";44", ";42", ";46", ";41", ";45", ";43", ";47"};
  std::string sequence = "\x1b[0";
  if (attribute & 0x80) sequence += ";5";
  if (attribute & 0x08) sequence += ";1";
  sequence += kForeground[attribute & 7];
  sequence += kBackground[(attribute >> 4) & 7];
  sequence += 'm';
  return sequence;
}

void LocalColor(int16_t foreground, int16_t background) {
  LocalWrite(AnsiColorSequence(static_cast<uint16_t>(foreground | (background << 4))));
}

void DoorWrite(std::string_view text) {
  text = Cut(text);
  LocalWrite(text);
  RemoteSend(text);
}

void DoorWriteLn(std::string_view text) {
  DoorWrite(text);
  const uint8_t attr = platform::Crt().TextAttr();
  DoorColor(7, 0);
  LocalWrite("\r\n");
  RemoteSend("\r\n");
  DoorColor(attr & 0x0F, attr >> 4);
}

void DoorBell() {
  const std::string_view bell(&kBEL, 1);
  if (Session.BaudRate != 0) {
    ComSendString(bell);
  } else {
    LocalWrite(bell);
  }
}

void DoorColor(int16_t foreground, int16_t background) {
  if (!Session.AnsiOn) return;
  LocalColor(foreground, background);
  RemoteSend(AnsiColorSequence(static_cast<uint16_t>(foreground | (background << 4))));
}

int16_t DoorFg() { return platform::Crt().TextAttr() & 0x0F; }
int16_t DoorBg() { return platform::Crt().TextAttr() >> 4; }

void DoorClrScr() {
  // ANSI.SYS homes the cursor on ESC[2J; xterm-style terminals do not, so a home
  // follows (the local interpreter's result is the same).
  DoorWrite(Session.AnsiOn ? "\x1b[2J\x1b[H" : "\x0c");
  StatusLine(false);
}

void DoorGotoXY(int16_t column, int16_t row) {
  if (!Session.AnsiOn) return;
  DoorWrite("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

void ResetLocalInterpreter() {
  EndSequence();
  Ansi().saved_col = 1;
  Ansi().saved_row = 1;
}
