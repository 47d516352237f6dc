// The door's screen helpers (see ScreenText.h).
#include "door/ScreenText.h"

#include <string>

#include "doorkit/Output.h"
#include "doorkit/Session.h"

namespace door {

namespace {

// The colour is set before the padding, so the blanks carry the background too, and the caller's
// colour comes back only after any line end.
void Center(int16_t foreground, int16_t background, std::string_view text, bool end_line) {
  const int16_t old_foreground = doorkit::DoorFg();
  const int16_t old_background = doorkit::DoorBg();
  doorkit::DoorColor(foreground, background);
  // Ten characters get 35 blanks. From 80 characters on the pad is zero or negative, the loop
  // writes nothing and the text starts at the cursor.
  const int pad = 40 - static_cast<int>(text.size()) / 2;
  for (int i = 0; i < pad; ++i) doorkit::DoorWrite(" ");
  if (end_line) {
    doorkit::DoorWriteLn(text);
  } else {
    doorkit::DoorWrite(text);
  }
  doorkit::DoorColor(old_foreground, old_background);
}

}  // namespace

void CenterLn(int16_t foreground, int16_t background, std::string_view text) {
  Center(foreground, background, text, true);
}

void CenterWrite(int16_t foreground, int16_t background, std::string_view text) {
  Center(foreground, background, text, false);
}

std::string IntToStr(int16_t value) { return std::to_string(value); }

void ShowFarewell() {
  doorkit::DoorColor(14, 0);
  doorkit::DoorWriteLn(doorkit::Cut255("Returning you to " + doorkit::Session.BbsName + ". . ."));
  // Unlike Center, this leaves a fixed 7 on 0 behind, not the earlier colour.
  doorkit::DoorColor(7, 0);
}

}  // namespace door
