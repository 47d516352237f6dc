// The keyboard switch: the key source the program's main installed (none until then:
// no local keys), or a test's key source in its place.
#include "platform/bios/LocalKeyboard.h"

namespace platform {
namespace {

// Without a keyboard there never is a key; reading gives 0, as headless.
class NoKeys : public KeySource {
 public:
  bool KeyPressed() override { return false; }
  uint8_t ReadKey() override { return 0; }
};

NoKeys no_keys;
KeySource* installed_keyboard = &no_keys;
KeySource* test_keyboard = nullptr;

}  // namespace

KeySource& LocalKeyboard() { return test_keyboard != nullptr ? *test_keyboard : *installed_keyboard; }

void InstallLocalKeyboard(KeySource* keyboard) { installed_keyboard = keyboard != nullptr ? keyboard : &no_keys; }

void SetLocalKeyboard(KeySource* keyboard) { test_keyboard = keyboard; }

bool LocalKeyboardInstalled() { return test_keyboard != nullptr; }

}  // namespace platform
