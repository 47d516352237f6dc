// The door's screen helpers (see ScreenText.h).
#include "door/ScreenText.h"

#include <string>

#include "doorkit/Output.h"
#include "doorkit/Session.h"

namespace {

// Both centring calls run through Center, which pads with blanks, writes in the given colours and
// then restores the earlier ones; ShowFarewell restores nothing and leaves 7 on 0 set.
void Center(int16_t foreground, int16_t background, std::string_view text, bool end_line) {
  const int16_t old_foreground = DoorFg();
  const int16_t old_background = DoorBg();
  DoorColor(foreground, background);
  // Half the length, rounded down, comes off 40: 7 characters give 37 blanks, 80 or more give
  // none.
  const int pad = 40 - static_cast<int>(text.size()) / 2;
  for (int i = 0; i < pad; ++i) DoorWrite(" ");
  if (end_line) {
    DoorWriteLn(text);
  } else {
    DoorWrite(text);
  }
  DoorColor(old_foreground, old_background);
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
  DoorColor(14, 0);
  DoorWriteLn(Cut255("Returning you to " + Session.BbsName + ". . ."));
  DoorColor(7, 0);
}
