// The caller on the program's own standard input and output (a BBS that runs its doors
// on a pseudo-terminal): raw mode for the session, put back when the line closes;
// carrier until end of input or SIGHUP. Output is written without blocking, so a caller
// who stops reading never holds the program in a write.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "host/lines/HostLines.h"
#include "host/lines/StreamLine.h"
#include "platform/file/UniqueFd.h"

namespace host::lines {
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
    OpenOutput();
  }
  ~StdioEndpoint() override {
    if (restore_flags_ >= 0) (void)fcntl(STDOUT_FILENO, F_SETFL, restore_flags_);
    // The terminal is put back without waiting for output nobody reads.
    if (is_terminal_) (void)tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  int InputFd() const override { return STDIN_FILENO; }
  int OutputFd() const override { return output_.Valid() ? output_.Get() : STDOUT_FILENO; }
  bool WritesWithoutBlocking() const override { return non_blocking_; }

 private:
  // A terminal or a pipe is opened once more for output of its own, non-blocking,
  // so the flags of the descriptor the BBS shares stay as they are; otherwise the
  // shared descriptor is made non-blocking for the session. A regular file never
  // blocks and is written as it is.
  void OpenOutput() {
    struct stat about {};
    if (fstat(STDOUT_FILENO, &about) != 0) return;
    if (S_ISREG(about.st_mode)) {
      non_blocking_ = true;
      return;
    }
    if (S_ISCHR(about.st_mode) || S_ISFIFO(about.st_mode)) {
      output_ = platform::file::UniqueFd(::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
      if (output_.Valid()) {
        non_blocking_ = true;
        return;
      }
    }
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    if (flags < 0) return;
    if ((flags & O_NONBLOCK) != 0 || fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK) == 0) {
      non_blocking_ = true;
      if ((flags & O_NONBLOCK) == 0) restore_flags_ = flags;
    }
  }

  bool is_terminal_ = false;
  termios saved_{};
  platform::file::UniqueFd output_;
  bool non_blocking_ = false;
  int restore_flags_ = -1;
};

}  // namespace

std::unique_ptr<platform::pc::UartLine> OpenStdioLine(platform::pc::Uart& uart, std::string& error,
                                                      Charset charset) {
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

}  // namespace host::lines
