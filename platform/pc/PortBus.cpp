// The I/O port space: a short table of claimed ranges. The standard devices (PICs and
// the four serial ports) are put on the bus before the first access.
#include "platform/pc/PortBus.h"

#include <mutex>
#include <vector>

#include "platform/pc/Interrupts.h"
#include "platform/pc/Machine.h"

namespace platform::pc {
namespace {

struct PortRange {
  uint16_t first;
  uint16_t count;
  PortDevice* device;
};

// Never destroyed: line threads may reach the bus while the program ends.
std::mutex& BusMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::vector<PortRange>& Ranges() {
  static auto* ranges = new std::vector<PortRange>;
  return *ranges;
}

// Finds the device and its offset; the device is called with no bus lock held, since
// a device may in turn run an interrupt handler that reads ports.
PortDevice* Find(uint16_t port, uint16_t& offset) {
  std::lock_guard lock(BusMutex());
  for (const PortRange& range : Ranges()) {
    if (port >= range.first && port - range.first < range.count) {
      offset = static_cast<uint16_t>(port - range.first);
      return range.device;
    }
  }
  return nullptr;
}

}  // namespace

void MapPorts(uint16_t first, uint16_t count, PortDevice* device) {
  std::lock_guard lock(BusMutex());
  auto& ranges = Ranges();
  std::erase_if(ranges, [&](const PortRange& r) {
    return r.first < first + count && first < r.first + r.count;
  });
  if (device != nullptr) ranges.push_back({first, count, device});
}

uint8_t InPort(uint16_t port) {
  Board();
  uint16_t offset = 0;
  PortDevice* device = Find(port, offset);
  return device != nullptr ? device->ReadPort(offset) : 0xFF;
}

void OutPort(uint16_t port, uint8_t value) {
  Board();
  uint16_t offset = 0;
  PortDevice* device = Find(port, offset);
  if (device != nullptr) device->WritePort(offset, value);
  DeliverInterrupts();
}

}  // namespace platform::pc
