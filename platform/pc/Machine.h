// The PC board as the serial driver sees it: the two PICs at 20h and A0h and UARTs at
// the four standard COM bases, on the port bus. A port's host line is attached when the
// program first touches that UART's registers.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/pc/Interrupts.h"
#include "platform/pc/Pic.h"
#include "platform/pc/Uart.h"

namespace platform::pc {

inline constexpr uint16_t COM_BASES[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
inline constexpr int COM_IRQS[4] = {4, 3, 4, 3};

struct Machine {
  PicPair pic;
  Uart* com[4];
};

// The board, built and put on the bus at first use.
Machine& Board();

namespace board_detail {

// The board is on the bus; set after pic.
extern std::atomic<bool> built;
// The board's interrupt controllers, for the quick test after a write.
extern std::atomic<PicPair*> pic;
void Build();

}  // namespace board_detail

// The processor's IN and OUT on the board's bus; OUT delivers the requests it raised.
// Inline: the driver touches several registers for every byte it sends.
// A UART is reached directly, its quick paths inline.
inline uint8_t InPort(uint16_t port) {
  if (!board_detail::built.load(std::memory_order_acquire)) board_detail::Build();
  const bus_detail::PortRange* range = bus_detail::port_table[port].load(std::memory_order_acquire);
  if (range != nullptr && range->uart != nullptr) {
    return range->uart->ReadRegister(static_cast<uint16_t>(port - range->first));
  }
  return BusRead(port);
}

inline void OutPort(uint16_t port, uint8_t value) {
  if (!board_detail::built.load(std::memory_order_acquire)) board_detail::Build();
  const bus_detail::PortRange* range = bus_detail::port_table[port].load(std::memory_order_acquire);
  if (range != nullptr && range->uart != nullptr) {
    range->uart->WriteRegister(static_cast<uint16_t>(port - range->first), value);
  } else {
    BusWrite(port, value);
  }
  // The delivery's own first test, made here: most writes raise nothing.
  if (board_detail::pic.load(std::memory_order_relaxed)->MayRequest()) DeliverInterrupts();
}

// The UART of COM port 1-4, with its host line attached.
Uart& ComUart(int com_port);

// The IRQ jumper of a serial board: the sysop names a nonstandard IRQ for the port, and
// the board raises that line instead of its standard one.
void SetComIrq(int com_port, int irq);

// Detaches the host line of a port, so the next access attaches a fresh one.
void DetachComLine(int com_port);

// Power-on state of the PICs, the UARTs and the vector table; lines are detached.
// For tests.
void ResetBoard();

}  // namespace platform::pc
