// The installed line provider, set once by the program's main before the board runs.
#include "platform/pc/LineProvider.h"

#include <atomic>

namespace platform::pc {
namespace {

// Keeps one process-wide provider pointer. Lines() replaces a null with a fallback that has no
// lines, while InstalledLineProvider() returns the null for its caller to test.
std::atomic<LineProvider*> installed{nullptr};

class NoLines : public LineProvider {
 public:
  UartLine* ConnectLine(int, Uart&) override { return nullptr; }
  void CloseLine(int, const UartLine*) override {}
  void FlushLines() override {}
  std::optional<int> PortForLine(const LineSetting&) override { return std::nullopt; }
  bool InheritedSocketUsable(int, std::string& problem) override { return NoHostLines(problem); }
  bool InheritedDeviceUsable(int, std::string& problem) override { return NoHostLines(problem); }

 private:
  static bool NoHostLines(std::string& problem) {
    problem = "no host lines";
    return false;
  }
  bool StdioLineInUse() override { return false; }
  bool PortLineOpened(int, std::string&) override { return true; }
};

}  // namespace

// Ownership stays with the caller: the provider must outlive its use here, since replacing it
// deletes nothing.
void InstallLineProvider(LineProvider* provider) { installed.store(provider); }

LineProvider* InstalledLineProvider() { return installed.load(); }

LineProvider& Lines() {
  static NoLines no_lines;
  // One load serves both the test and the dereference, so a concurrent
  // InstallLineProvider(nullptr) cannot slip a null in between.
  LineProvider* provider = installed.load();
  return provider != nullptr ? *provider : no_lines;
}

void FlushLines() { Lines().FlushLines(); }

}  // namespace platform::pc
