// The speed of a serial device in bit/s: any rate the device's driver takes (Linux's
// termios2 with BOTHER), the standard rates by their own codes, and the rate the
// device reports back, so a refused or rounded speed is seen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace host::lines {

// Sets the input and output speed of the device. Returns the output speed the device
// reports afterwards, or nullopt with error set when it could not be set or read.
std::optional<uint32_t> SetDeviceSpeed(int fd, uint32_t bits_per_second, std::string& error);
// The output speed the device reports.
std::optional<uint32_t> DeviceSpeed(int fd);

}  // namespace host::lines
