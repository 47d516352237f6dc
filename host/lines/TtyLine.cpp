// A serial device behind a COM port: the exact speed the divisor gives (115200 /
// divisor), the line format from LCR, DTR and RTS from MCR, CTS and DCD read back into
// MSR. A speed the device refuses or rounds, and a divisor of 0 (a speed above 115200
// the UART cannot be set to), leave the device at the speed it reports, and the
// console says so. A device without modem lines (a pseudo-terminal) has CTS and
// carrier while it is open; its hang-up reads as end of input, the loss of carrier.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/screen/EarlyConsole.h"
#include "host/lines/DeviceSpeed.h"
#include "host/lines/HostLines.h"
#include "host/lines/StreamLine.h"

namespace host::lines {
namespace {

class TtyEndpoint : public LineEndpoint {
 public:
  TtyEndpoint(platform::file::UniqueFd fd, std::string name, const termios& saved)
      : fd_(std::move(fd)), name_(std::move(name)), saved_(saved) {}
  ~TtyEndpoint() override {
    // Put the device back as it was, but without hang-up on close: DTR stays up so the
    // modem keeps the call for the BBS. At once: what is still on its way out goes on,
    // and a peer who takes nothing cannot hold the program.
    termios restore = saved_;
    restore.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    (void)tcsetattr(fd_.Get(), TCSANOW, &restore);
  }

  int InputFd() const override { return fd_.Get(); }
  int OutputFd() const override { return fd_.Get(); }
  // Both ways of opening the device leave it non-blocking.
  bool WritesWithoutBlocking() const override { return true; }

  bool HasModemSignals() const override { return true; }
  ModemSignals Signals() override {
    int status = 0;
    if (ioctl(fd_.Get(), TIOCMGET, &status) != 0) return {};  // no modem lines: a pty
    return {(status & TIOCM_CAR) != 0, (status & TIOCM_CTS) != 0};
  }

  void SetModemControl(bool dtr, bool rts) override {
    const int dtr_bit = TIOCM_DTR;
    const int rts_bit = TIOCM_RTS;
    // A device without modem lines refuses these; there is nothing to drive then.
    (void)ioctl(fd_.Get(), dtr ? TIOCMBIS : TIOCMBIC, &dtr_bit);
    (void)ioctl(fd_.Get(), rts ? TIOCMBIS : TIOCMBIC, &rts_bit);
  }

  void LineFormatChanged(uint16_t divisor, uint8_t lcr) override {
    if (lcr & platform::pc::LCR_DLAB) {  // in the middle of a divisor change
      divisor_changing_ = true;
      return;
    }
    termios settings;
    if (tcgetattr(fd_.Get(), &settings) != 0) return;
    ApplyLineFormat(settings, lcr);
    // The driver sets the format right after the port opens, before any output. A
    // device that refuses it keeps its own, and the sysop is told so.
    if (tcsetattr(fd_.Get(), TCSANOW, &settings) != 0) {
      platform::screen::ConsoleEarlyWrite(name_ + ": the device refused the line format (" +
                                          std::strerror(errno) + "); it keeps its own\r\n");
    }
    // The speed follows the divisor once the program has set one (never before, so a
    // port whose speed nobody set keeps the device's).
    if (!divisor_changing_) return;
    divisor_changing_ = false;
    if (std::string problem; !SetSpeed(divisor, problem)) {
      platform::screen::ConsoleEarlyWrite(name_ + ": " + problem + "\r\n");
    }
  }

 private:
  // The speed of the divisor onto the device; false with problem set to what went wrong.
  bool SetSpeed(uint16_t divisor, std::string& problem) {
    const std::optional<uint32_t> current = DeviceSpeed(fd_.Get());
    const std::string keeps =
        current ? "the device keeps " + std::to_string(*current) + " bit/s" : "the device keeps its speed";
    if (divisor == 0) {
      problem = "the port's divisor is 0 (a speed above 115200 bit/s, which the UART cannot be set to); " + keeps;
      return false;
    }
    const uint32_t wanted = LineSpeed(divisor);
    std::string error;
    const std::optional<uint32_t> now = SetDeviceSpeed(fd_.Get(), wanted, error);
    if (!now) {
      problem = "the device refused " + std::to_string(wanted) + " bit/s (" + error + "); " + keeps;
      return false;
    }
    if (*now != wanted) {
      problem = "the device refused " + std::to_string(wanted) + " bit/s and runs at " + std::to_string(*now) +
                " bit/s";
      return false;
    }
    return true;
  }

  platform::file::UniqueFd fd_;
  std::string name_;
  termios saved_;
  bool divisor_changing_ = false;  // DLAB was set since the speed was last applied
};

}  // namespace

uint32_t LineSpeed(uint16_t divisor) { return divisor == 0 ? 0 : 115200u / divisor; }

void ApplyLineFormat(termios& settings, uint8_t lcr) {
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD);
  settings.c_cflag |= kSizes[lcr & 0x03];
  if (lcr & 0x04) settings.c_cflag |= CSTOPB;
  if (lcr & 0x08) {
    settings.c_cflag |= PARENB;
    if (!(lcr & 0x10)) settings.c_cflag |= PARODD;
  }
}

namespace {

// Raw mode on an open device, then the line over it.
std::unique_ptr<platform::pc::UartLine> DeviceOn(platform::file::UniqueFd fd, const std::string& name,
                                                 platform::pc::Uart& uart, std::string& error,
                                                 Charset charset) {
  termios saved;
  if (tcgetattr(fd.Get(), &saved) != 0) {
    error = name + ": not a serial device (" + std::strerror(errno) + ")";
    return nullptr;
  }
  termios raw = saved;
  cfmakeraw(&raw);
  // Modem lines are read by the driver itself: the kernel neither waits for carrier nor
  // hangs up at close, and does no hardware flow control of its own.
  raw.c_cflag |= CLOCAL | CREAD;
  raw.c_cflag &= ~static_cast<tcflag_t>(HUPCL | CRTSCTS);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd.Get(), TCSANOW, &raw) != 0) {
    error = name + ": cannot set raw mode (" + std::strerror(errno) + ")";
    return nullptr;
  }
  auto endpoint = std::make_unique<TtyEndpoint>(std::move(fd), name, saved);
  return std::make_unique<StreamLine>(uart, std::move(endpoint),
                                      WithCharset(std::make_unique<PassThroughFilter>(), charset));
}

}  // namespace

std::unique_ptr<platform::pc::UartLine> OpenDeviceLine(const std::string& path, platform::pc::Uart& uart,
                                                       std::string& error, Charset charset) {
  platform::file::UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  return DeviceOn(std::move(fd), path, uart, error, charset);
}

std::unique_ptr<platform::pc::UartLine> OpenDeviceFdLine(int fd, platform::pc::Uart& uart, std::string& error,
                                                         Charset charset) {
  const std::string name = "descriptor " + std::to_string(fd);
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) != O_RDWR) {
    error = name + " is not a serial device open for reading and writing";
    return nullptr;
  }
  if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 || fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
    error = name + ": " + std::strerror(errno);
    return nullptr;
  }
  return DeviceOn(platform::file::UniqueFd(fd), name, uart, error, charset);
}

}  // namespace host::lines
