// The console switch, and the plain standard streams that stand in until the host's
// terminal console is installed.
#include "platform/screen/EarlyConsole.h"

#include <cstdio>
#include <iostream>

#include "platform/Halt.h"

namespace platform::screen {
namespace {

class StandardStreams : public ConsoleDevice {
 public:
  void Write(std::string_view cp437_text) override {
    if (std::fwrite(cp437_text.data(), 1, cp437_text.size(), stderr) != cp437_text.size()) return;
    std::fflush(stderr);
  }

  // Write already put console text on standard error.
  void NoticeToStderr(std::string_view cp437_text, NoticeShown shown) override {
    if (shown != NoticeShown::kEarlyConsole) Write(cp437_text);
  }

  std::string ReadLine(int max_chars) override {
    std::string line;
    // Just pressing Enter returns an empty line, and a last line without a newline is still
    // returned; only a failed read that yields no characters halts.
    if (!std::getline(std::cin, line) && line.empty()) Halt(0);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The cut-off tail is dropped, not kept for the next read: with max_chars 3, "hello" returns
    // "hel" and "lo" is gone.
    if (max_chars >= 0 && line.size() > static_cast<std::size_t>(max_chars)) line.resize(static_cast<std::size_t>(max_chars));
    return line;
  }
};

StandardStreams standard_streams;
// Never null, because InstallConsoleDevice turns nullptr into standard_streams, so the functions
// below call through it unchecked. It is not owned: an installed device must outlive its use here.
ConsoleDevice* installed_device = &standard_streams;

}  // namespace

void InstallConsoleDevice(ConsoleDevice* device) { installed_device = device != nullptr ? device : &standard_streams; }

ConsoleDevice* InstalledConsoleDevice() { return installed_device == &standard_streams ? nullptr : installed_device; }

void ConsoleEarlyWrite(std::string_view cp437_text) { installed_device->Write(cp437_text); }

void ConsoleNoticeToStderr(std::string_view cp437_text, NoticeShown shown) {
  installed_device->NoticeToStderr(cp437_text, shown);
}

// A negative limit becomes 0 before the device sees it; StandardStreams would take it as no limit.
std::string ConsoleReadLine(int max_chars) { return installed_device->ReadLine(max_chars < 0 ? 0 : max_chars); }

}  // namespace platform::screen
