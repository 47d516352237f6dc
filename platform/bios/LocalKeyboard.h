// The local keyboard as the BIOS delivered it: an ASCII code, or 0 followed by a scan
// code for extended keys. Only the sysop's own terminal while the presenter shows it
// (or an attached console) is the local keyboard; bytes from a caller's side never are.
#pragma once

#include <cstdint>
#include <string>

namespace platform::bios {

// BIOS scan codes of the keys the system uses.
constexpr uint8_t kScanAltD = 32;
constexpr uint8_t kScanF6 = 64;
constexpr uint8_t kScanF7 = 65;
constexpr uint8_t kScanF9 = 67;
constexpr uint8_t kScanF10 = 68;
constexpr uint8_t kScanHome = 71;

class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual bool KeyPressed() = 0;
  // Next key byte; for an extended key 0 now and its scan code on the next call.
  virtual uint8_t ReadKey() = 0;
};

// A source of local keys the program's main adds (the sysop's terminal, an attached
// console). The keyboard merges the feeds, asking them in the order they were added;
// the two bytes of an extended key always come from the same feed.
class KeyFeed {
 public:
  virtual ~KeyFeed() = default;
  // Whether a key byte is waiting; takes in what has arrived first.
  virtual bool KeyWaiting() = 0;
  // The next key byte; called only when one is waiting, or for an extended key's
  // scan code after its 0.
  virtual uint8_t TakeKey() = 0;
  // Whether keys can still come: a wait for a key with no live feed gives 0 at once.
  virtual bool Live() = 0;
};

// Adding a feed twice has no effect.
void AddKeyFeed(KeyFeed* feed);
void RemoveKeyFeed(KeyFeed* feed);
// The feed the last key byte was read from; nullptr before the first.
const KeyFeed* LastKeyFeed();

// The keyboard in force: a test's key source when one is set, else the added feeds
// merged (with none added there are no local keys).
KeySource& LocalKeyboard();
// Puts a test's key source in place of the installed one (nullptr puts that back).
void SetLocalKeyboard(KeySource* keyboard);
// True while a test's key source stands in for the installed keyboard.
bool LocalKeyboardInstalled();

inline bool LocalKeyPressed() { return LocalKeyboard().KeyPressed(); }
inline uint8_t LocalReadKey() { return LocalKeyboard().ReadKey(); }

}  // namespace platform::bios
