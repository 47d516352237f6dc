// The PC's I/O port space: devices claim port ranges, and IN/OUT instructions reach them
// through InPort and OutPort. Unclaimed ports read FFh, as an empty ISA bus does.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "platform/pc/Interrupts.h"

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

namespace bus_detail {

// A claimed range of ports.
struct PortRange {
  uint16_t first;
  uint16_t count;
  PortDevice* device;
};

// Each port's range, or nullptr: written under the bus lock, read without it. Zeroed
// before any code runs and never destroyed (line threads may reach the bus while the
// program ends), so an access needs no guard.
extern std::array<std::atomic<const PortRange*>, 65536> port_table;
// The standard devices are on the bus; set after request_raised.
extern std::atomic<bool> board_ready;
// The interrupt controllers' "a request may be raised" flag (PicPair::MayRequest).
extern std::atomic<const std::atomic<bool>*> request_raised;
void BuildBoard();

}  // namespace bus_detail

// Inline: the driver reads several registers for every byte it sends. The device is
// called with no bus lock held, since a device may in turn run an interrupt handler
// that reads ports.
inline uint8_t InPort(uint16_t port) {
  if (!bus_detail::board_ready.load(std::memory_order_acquire)) bus_detail::BuildBoard();
  const bus_detail::PortRange* range = bus_detail::port_table[port].load(std::memory_order_acquire);
  if (range == nullptr) return 0xFF;
  return range->device->ReadPort(static_cast<uint16_t>(port - range->first));
}

// Inline too, for the same reason. A request the write leaves raised is delivered at
// once (unless interrupts are off on this thread); the delivery's own first test is
// made here, as most writes raise nothing.
inline void OutPort(uint16_t port, uint8_t value) {
  if (!bus_detail::board_ready.load(std::memory_order_acquire)) bus_detail::BuildBoard();
  const bus_detail::PortRange* range = bus_detail::port_table[port].load(std::memory_order_acquire);
  if (range != nullptr) range->device->WritePort(static_cast<uint16_t>(port - range->first), value);
  if (bus_detail::request_raised.load(std::memory_order_relaxed)->load(std::memory_order_acquire)) {
    DeliverInterrupts();
  }
}

}  // namespace platform::pc
