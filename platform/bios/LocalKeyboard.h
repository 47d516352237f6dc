// The local keyboard as the BIOS delivered it: an ASCII code, or 0 followed by a scan
// code for extended keys. Only the sysop's own terminal while the presenter shows it
// (or an attached console) is the local keyboard; bytes from a caller's side never are.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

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

// The keyboard in force: a test's key source when one is set, else the installed one.
KeySource& LocalKeyboard();
// The program's keyboard, installed by main (the sysop's terminal and console);
// nullptr puts back none at all.
void InstallLocalKeyboard(KeySource* keyboard);
// Puts a test's key source in place of the installed one (nullptr puts that back).
void SetLocalKeyboard(KeySource* keyboard);
// True while a test's key source stands in for the installed keyboard.
bool LocalKeyboardInstalled();

inline bool LocalKeyPressed() { return LocalKeyboard().KeyPressed(); }
inline uint8_t LocalReadKey() { return LocalKeyboard().ReadKey(); }

}  // namespace platform
