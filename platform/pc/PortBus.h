// The PC's I/O port space: devices claim port ranges, and the bus reads and writes
// reach them (the processor's IN and OUT, InPort and OutPort, are the board's). Unclaimed
// ports read FFh, as an empty ISA bus does.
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

// A read or write cycle on the bus, with no interrupt delivery after it.
uint8_t BusRead(uint16_t port);
void BusWrite(uint16_t port, uint8_t value);

}  // namespace platform::pc
