// Door output: each string goes through the local ANSI interpreter onto the console's
// text window and, for a remote caller, unchanged to the serial driver.
#include "doorkit/Output.h"

#include <string>

#include "doorkit/AnsiInterpreter.h"
#include "doorkit/Serial.h"
#include "doorkit/Session.h"
#include "doorkit/StatusLine.h"
#include "platform/screen/TextWindow.h"

namespace doorkit {

namespace {

constexpr char kBEL = '\x07';

// The door's interpreter draws on the local console's text window.
AnsiInterpreter& Ansi() {
  static AnsiInterpreter interpreter(platform::screen::Crt());
  return interpreter;
}

void RemoteSend(std::string_view text) {
  if (Session.BaudRate != 0) ComSendString(text);
}

std::string_view Cut(std::string_view text) { return text.substr(0, 255); }

}  // namespace

void LocalWriteChar(char c) { Ansi().WriteChar(c); }

void LocalWrite(std::string_view text) { Ansi().Write(text); }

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
  const uint8_t attr = platform::screen::Crt().TextAttr();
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

int16_t DoorFg() { return platform::screen::Crt().TextAttr() & 0x0F; }
int16_t DoorBg() { return platform::screen::Crt().TextAttr() >> 4; }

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

void ResetLocalInterpreter() { Ansi().Reset(); }

}  // namespace doorkit
