// The caller on the program's own standard input and output (a BBS that runs its doors
// on a pseudo-terminal): raw mode for the session, put back when the line closes;
// carrier until end of input or SIGHUP.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/lines/HostLines.h"
#include "platform/lines/StreamLine.h"

namespace platform::lines {
namespace {

class StdioEndpoint : public LineEndpoint {
 public:
  StdioEndpoint() {
    is_terminal_ = isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &saved_) == 0;
    if (is_terminal_) {
      termios raw = saved_;
      cfmakeraw(&raw);
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) is_terminal_ = false;
    }
  }
  ~StdioEndpoint() override {
    if (is_terminal_) (void)tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_);
  }
  int InputFd() const override { return STDIN_FILENO; }
  int OutputFd() const override { return STDOUT_FILENO; }

 private:
  bool is_terminal_ = false;
  termios saved_{};
};

}  // namespace

std::unique_ptr<pc::UartLine> OpenStdioLine(pc::Uart& uart, std::string& error, Charset charset) {
  // A closed standard output is the caller gone, not a reason to die of SIGPIPE.
  struct sigaction current {};
  if (sigaction(SIGPIPE, nullptr, &current) != 0) {
    error = std::string("stdio: ") + std::strerror(errno);
    return nullptr;
  }
  if (current.sa_handler == SIG_DFL) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (sigaction(SIGPIPE, &ignore, nullptr) != 0) {
      error = std::string("stdio: ") + std::strerror(errno);
      return nullptr;
    }
  }
  return std::make_unique<StreamLine>(uart, std::make_unique<StdioEndpoint>(),
                                      WithCharset(std::make_unique<PassThroughFilter>(), charset));
}

}  // namespace platform::lines
