// The PC's I/O port space: devices claim port ranges, and IN/OUT instructions reach them
// through InPort and OutPort. Unclaimed ports read FFh, as an empty ISA bus does.
#pragma once

#include <cstdint>

namespace platform::pc {

// A device on the bus sees offsets from the first port of its range.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t ReadPort(uint16_t offset) = 0;
  virtual void WritePort(uint16_t offset, uint8_t value) = 0;
};

// Claims ports [first, first + count) for the device (nullptr releases them).
void MapPorts(uint16_t first, uint16_t count, PortDevice* device);

uint8_t InPort(uint16_t port);
void OutPort(uint16_t port, uint8_t value);

}  // namespace platform::pc
