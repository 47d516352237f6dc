// A serial device behind a COM port: termios for speed (115200 / divisor) and line
// format (from LCR), DTR and RTS from MCR, CTS and DCD read back into MSR. A device
// without modem lines (a pseudo-terminal) has CTS and carrier while it is open; its
// hang-up reads as end of input, which is the loss of carrier.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <cstring>

#include "platform/lines/HostLines.h"
#include "platform/lines/StreamLine.h"

namespace platform::lines {
namespace {

struct SpeedEntry {
  uint32_t bits_per_second;
  speed_t code;
};

constexpr SpeedEntry kSpeeds[] = {
    {300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},  {2400, B2400},
    {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600},
    {115200, B115200},
};

speed_t NearestSpeed(uint32_t bits_per_second) {
  const SpeedEntry* best = &kSpeeds[0];
  for (const SpeedEntry& entry : kSpeeds) {
    const auto distance = [&](uint32_t s) {
      return s > bits_per_second ? s - bits_per_second : bits_per_second - s;
    };
    if (distance(entry.bits_per_second) < distance(best->bits_per_second)) best = &entry;
  }
  return best->code;
}

class TtyEndpoint : public LineEndpoint {
 public:
  TtyEndpoint(UniqueFd fd, const termios& saved) : fd_(std::move(fd)), saved_(saved) {}
  ~TtyEndpoint() override {
    // Put the device back as it was, but without hang-up on close: DTR stays up so the
    // modem keeps the call for the BBS.
    termios restore = saved_;
    restore.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    (void)tcsetattr(fd_.Get(), TCSADRAIN, &restore);
  }

  int InputFd() const override { return fd_.Get(); }
  int OutputFd() const override { return fd_.Get(); }
  // Both ways of opening the device leave it non-blocking.
  bool WritesWithoutBlocking() const override { return true; }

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
    if ((lcr & pc::LCR_DLAB) || divisor == 0) return;  // in the middle of a divisor change
    termios settings;
    if (tcgetattr(fd_.Get(), &settings) != 0) return;
    ApplyLineFormat(settings, divisor, lcr);
    (void)tcsetattr(fd_.Get(), TCSADRAIN, &settings);
  }

 private:
  UniqueFd fd_;
  termios saved_;
};

}  // namespace

void ApplyLineFormat(termios& settings, uint16_t divisor, uint8_t lcr) {
  if (divisor == 0) return;
  const speed_t speed = NearestSpeed(115200u / divisor);
  cfsetispeed(&settings, speed);
  cfsetospeed(&settings, speed);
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
std::unique_ptr<pc::UartLine> DeviceOn(UniqueFd fd, const std::string& name, pc::Uart& uart,
                                       std::string& error, Charset charset) {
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
  auto endpoint = std::make_unique<TtyEndpoint>(std::move(fd), saved);
  return std::make_unique<StreamLine>(uart, std::move(endpoint),
                                      WithCharset(std::make_unique<PassThroughFilter>(), charset));
}

}  // namespace

std::unique_ptr<pc::UartLine> OpenDeviceLine(const std::string& path, pc::Uart& uart,
                                             std::string& error, Charset charset) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  return DeviceOn(std::move(fd), path, uart, error, charset);
}

std::unique_ptr<pc::UartLine> OpenDeviceFdLine(int fd, pc::Uart& uart, std::string& error,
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
  return DeviceOn(UniqueFd(fd), name, uart, error, charset);
}

}  // namespace platform::lines
