// The I/O port space: a short table of claimed ranges, and beside it one entry per port
// so an access finds its device without a lock (the driver touches several registers
// for every byte it sends). The standard devices (PICs and the four serial ports) are
// put on the bus before the first access.
#include "platform/pc/PortBus.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::pc {

namespace bus_detail {

constinit std::array<std::atomic<const PortRange*>, 65536> port_table{};

}  // namespace bus_detail

namespace {

using bus_detail::PortRange;

// Never destroyed: exit procedures may reach the bus while the program ends.
std::mutex& BusMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

// The claimed ranges, each kept for good once made (a port's entry may still point at
// a range another thread is about to use), guarded by the bus lock.
std::vector<std::unique_ptr<const PortRange>>& Ranges() {
  static auto* ranges = new std::vector<std::unique_ptr<const PortRange>>;
  return *ranges;
}

std::array<std::atomic<const PortRange*>, 65536>& PortTable() { return bus_detail::port_table; }

}  // namespace

void MapPorts(uint16_t first, uint16_t count, PortDevice* device, Uart* uart) {
  std::lock_guard lock(BusMutex());
  auto& table = PortTable();
  // Ranges that overlap the new one leave the bus whole.
  for (const auto& range : Ranges()) {
    if (range->device == nullptr || !(range->first < first + count && first < range->first + range->count)) {
      continue;
    }
    for (uint32_t port = range->first; port < uint32_t{range->first} + range->count; ++port) {
      if (table[port].load() == range.get()) table[port].store(nullptr, std::memory_order_release);
    }
  }
  if (device == nullptr) return;
  Ranges().push_back(std::make_unique<const PortRange>(PortRange{first, count, device, uart}));
  const PortRange* added = Ranges().back().get();
  for (uint32_t port = first; port < uint32_t{first} + count && port < 65536; ++port) {
    table[port].store(added, std::memory_order_release);
  }
}

}  // namespace platform::pc
