// termios2 lives in the kernel's own header, which cannot be included beside the C
// library's <termios.h>; this file keeps it apart.
#include "host/lines/DeviceSpeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

namespace host::lines {
namespace {

struct StandardSpeed {
  uint32_t bits_per_second;
  tcflag_t code;
};

constexpr StandardSpeed kStandardSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800},
};

// A linear search on the exact rate: 9600 gives B9600, while 14400 is not in the table and gives
// BOTHER, which leaves the rate to the numeric speed fields.
tcflag_t SpeedCode(uint32_t bits_per_second) {
  for (const StandardSpeed& entry : kStandardSpeeds) {
    if (entry.bits_per_second == bits_per_second) return entry.code;
  }
  return BOTHER;
}

}  // namespace

std::optional<uint32_t> SetDeviceSpeed(int fd, uint32_t bits_per_second, std::string& error) {
  termios2 settings {};
  // The current settings are read first so that word length, parity and modes are written back as
  // they were.
  if (ioctl(fd, TCGETS2, &settings) != 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  const tcflag_t code = SpeedCode(bits_per_second);
  // Speed codes are multi-bit fields, so both the output and the input field (IBSHIFT higher) must
  // be emptied before the OR, or old and new bits would merge into another code.
  settings.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  settings.c_cflag |= code | (code << IBSHIFT);
  // With BOTHER the kernel takes the rate from these two fields.
  settings.c_ispeed = bits_per_second;
  settings.c_ospeed = bits_per_second;
  if (ioctl(fd, TCSETS2, &settings) != 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  // A successful set does not prove the exact rate was taken, so the caller gets the value read
  // back; nullopt here comes after the settings were already applied.
  const std::optional<uint32_t> now = DeviceSpeed(fd);
  if (!now) error = std::strerror(errno);
  return now;
}

std::optional<uint32_t> DeviceSpeed(int fd) {
  termios2 settings {};
  if (ioctl(fd, TCGETS2, &settings) != 0) return std::nullopt;
  return settings.c_ospeed;
}

}  // namespace host::lines
