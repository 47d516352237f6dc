// A console device for tests: the sysop's text lands in the screen buffer, as the
// host's terminal console puts it there, and nowhere else; no line input (an empty
// line). The scoped form puts back the device it replaced.
#pragma once

#include <string>
#include <string_view>

#include "platform/screen/EarlyConsole.h"
#include "platform/screen/TextWindow.h"

namespace testing_support {

class ScreenConsole : public platform::screen::ConsoleDevice {
 public:
  void Write(std::string_view cp437_text) override {
    for (char c : cp437_text) {
      if (c != '\a') platform::screen::Crt().Write(c);
    }
  }
  std::string ReadLine(int) override { return {}; }
};

class ScopedScreenConsole {
 public:
  ScopedScreenConsole() : replaced_(platform::screen::InstalledConsoleDevice()) {
    platform::screen::InstallConsoleDevice(&console_);
  }
  ~ScopedScreenConsole() { platform::screen::InstallConsoleDevice(replaced_); }
  ScopedScreenConsole(const ScopedScreenConsole&) = delete;
  ScopedScreenConsole& operator=(const ScopedScreenConsole&) = delete;

 private:
  ScreenConsole console_;
  platform::screen::ConsoleDevice* replaced_;
};

}  // namespace testing_support
