// The keys of the sysop's terminal: read through the screen library's keypad mode
// while the presenter owns the terminal and decoded into BIOS codes. Headless there
// are none.
#include "host/console/TerminalKeyboard.h"

// Must stand before curses.h is included: the header declares the wide-character calls, wget_wch
// among them, only when this is set.
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <optional>

#include "host/console/KeyDecoder.h"
#include "host/console/Presenter.h"
#include "host/console/PresenterInternal.h"

namespace host::console {

namespace {

// A screen library key code split into the two things KeyDecoder takes: which key it is, and the
// one modifier held with it.
struct LibraryKey {
  TermKey key;
  KeyModifier modifier;
};

// Translates a function-key code of the screen library; nullopt means the code has no counterpart
// here, and Poll then drops it. Plain characters never come this way.
std::optional<LibraryKey> FromLibrary(wint_t code) {
  if (code >= static_cast<wint_t>(KEY_F(1)) && code <= static_cast<wint_t>(KEY_F(60))) {
    // terminfo numbers shifted function keys on: 13-24 Shift, 25-36 Ctrl,
    // 37-48 Ctrl-Shift, 49-60 Alt.
    const int index = static_cast<int>(code - KEY_F(1));
    // Indexed by the group of twelve the key falls in. There is one modifier per key, so the
    // Ctrl-Shift group is reported as plain Ctrl.
    static constexpr KeyModifier kGroups[5] = {KeyModifier::None, KeyModifier::Shift, KeyModifier::Ctrl,
                                               KeyModifier::Ctrl, KeyModifier::Alt};
    // KEY_F(14) gives index 13: 13 % 12 = 1 is F2 and 13 / 12 = 1 is Shift. This needs F1 to F12
    // to be consecutive in TermKey. The range check above keeps the index at 59 or less, so the
    // group never passes 4.
    return LibraryKey{static_cast<TermKey>(static_cast<int>(TermKey::F1) + index % 12), kGroups[index / 12]};
  }
  switch (code) {
    case KEY_UP: return LibraryKey{TermKey::Up, KeyModifier::None};
    case KEY_DOWN: return LibraryKey{TermKey::Down, KeyModifier::None};
    case KEY_LEFT: return LibraryKey{TermKey::Left, KeyModifier::None};
    case KEY_RIGHT: return LibraryKey{TermKey::Right, KeyModifier::None};
    // KEY_A1, KEY_C1, KEY_A3 and KEY_C3 are the corners of the numeric keypad, which carry Home,
    // End, Page Up and Page Down.
    case KEY_HOME: case KEY_A1: return LibraryKey{TermKey::Home, KeyModifier::None};
    case KEY_END: case KEY_C1: return LibraryKey{TermKey::End, KeyModifier::None};
    case KEY_PPAGE: case KEY_A3: return LibraryKey{TermKey::PageUp, KeyModifier::None};
    case KEY_NPAGE: case KEY_C3: return LibraryKey{TermKey::PageDown, KeyModifier::None};
    case KEY_IC: return LibraryKey{TermKey::Insert, KeyModifier::None};
    case KEY_DC: return LibraryKey{TermKey::Delete, KeyModifier::None};
    case KEY_BACKSPACE: return LibraryKey{TermKey::Backspace, KeyModifier::None};
    case KEY_ENTER: return LibraryKey{TermKey::Enter, KeyModifier::None};
    case KEY_BTAB: return LibraryKey{TermKey::BackTab, KeyModifier::None};
    // The library has no codes named for shifted Up and Down; terminals report them as scroll
    // backward (KEY_SR) and scroll forward (KEY_SF).
    case KEY_SR: return LibraryKey{TermKey::Up, KeyModifier::Shift};
    case KEY_SF: return LibraryKey{TermKey::Down, KeyModifier::Shift};
    case KEY_SLEFT: return LibraryKey{TermKey::Left, KeyModifier::Shift};
    case KEY_SRIGHT: return LibraryKey{TermKey::Right, KeyModifier::Shift};
    case KEY_SHOME: return LibraryKey{TermKey::Home, KeyModifier::Shift};
    case KEY_SEND: return LibraryKey{TermKey::End, KeyModifier::Shift};
    case KEY_SPREVIOUS: return LibraryKey{TermKey::PageUp, KeyModifier::Shift};
    case KEY_SNEXT: return LibraryKey{TermKey::PageDown, KeyModifier::Shift};
    case KEY_SIC: return LibraryKey{TermKey::Insert, KeyModifier::Shift};
    case KEY_SDC: return LibraryKey{TermKey::Delete, KeyModifier::Shift};
    default: return std::nullopt;
  }
}

class TerminalKeys : public platform::bios::KeyFeed {
 public:
  // Reads the terminal before answering, so the answer covers keys that arrived since the last
  // call. TakeKey does not read; it only hands out what an earlier poll decoded.
  bool KeyWaiting() override {
    Poll();
    return decoder_.Pending();
  }
  uint8_t TakeKey() override { return decoder_.Take(); }
  bool Live() override { return PresenterActive(); }

 private:
  // Takes everything the terminal has waiting, so an idle wait on its descriptor
  // never sleeps over keys the screen library had already read; the decoder then
  // learns that nothing more is waiting.
  void Poll() {
    if (!PresenterOwnsTerminal()) return;
    for (const TerminalKeyCode& key : PresenterReadKeys()) {
      if (!key.function_key) {
        decoder_.Char(static_cast<char32_t>(key.code));
      } else if (const std::optional<LibraryKey> library_key = FromLibrary(key.code)) {
        decoder_.Key(library_key->key, library_key->modifier);
      }
    }
    decoder_.NoInput();
  }

  KeyDecoder decoder_;
};

}  // namespace

platform::bios::KeyFeed& TerminalKeyboard() {
  static TerminalKeys keyboard;
  return keyboard;
}

}  // namespace host::console
