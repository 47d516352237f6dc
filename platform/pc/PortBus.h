// The PC's I/O port space: devices claim port ranges, and the bus reads and writes
// reach them (the processor's IN and OUT, InPort and OutPort, are the board's). Unclaimed
// ports read FFh, as an empty ISA bus does.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace platform::pc {

class Uart;

// A device on the bus sees offsets from the first port of its range.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t ReadPort(uint16_t offset) = 0;
  virtual void WritePort(uint16_t offset, uint8_t value) = 0;
};

// Claims ports [first, first + count) for the device (nullptr releases them). A UART is
// named as such too, so the processor's IN and OUT reach it without an indirect call.
void MapPorts(uint16_t first, uint16_t count, PortDevice* device, Uart* uart = nullptr);

namespace bus_detail {

// A claimed range of ports.
struct PortRange {
  uint16_t first;
  uint16_t count;
  PortDevice* device;
  Uart* uart;  // the device, when it is a UART; else nullptr
};

// Each port's range, or nullptr: written under the bus lock, read without it. Zeroed
// before any code runs and never destroyed (exit procedures may reach the bus while the
// program's static objects go away), so an access needs no guard.
extern std::array<std::atomic<const PortRange*>, 65536> port_table;

}  // namespace bus_detail

// A read or write cycle on the bus, with no interrupt delivery after it. Inline: the
// driver touches several registers for every byte it sends. The device is called with
// no bus lock held, since a device may in turn run an interrupt handler that reads ports.
inline uint8_t BusRead(uint16_t port) {
  const bus_detail::PortRange* range = bus_detail::port_table[port].load(std::memory_order_acquire);
  if (range == nullptr) return 0xFF;
  return range->device->ReadPort(static_cast<uint16_t>(port - range->first));
}

inline void BusWrite(uint16_t port, uint8_t value) {
  const bus_detail::PortRange* range = bus_detail::port_table[port].load(std::memory_order_acquire);
  if (range != nullptr) range->device->WritePort(static_cast<uint16_t>(port - range->first), value);
}

}  // namespace platform::pc
