// The processor's side of hardware interrupts: the interrupt vector table, the
// interrupt flag (cli/sti) and the delivery of requests raised through the PICs.
// Interrupts are raised and delivered on the one thread that runs the program and drives
// the ports (its waits serve the host lines); while it has them disabled, or runs a
// handler, delivery waits. No other thread touches the board.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/pc/Pic.h"

namespace platform::pc {

// An interrupt service routine; stands for the far pointer in the vector table.
using InterruptHandler = void (*)();

// DOS get/set interrupt vector (int 21h, functions 35h and 25h).
InterruptHandler GetInterruptVector(uint8_t vector);
void SetInterruptVector(uint8_t vector, InterruptHandler handler);

// Runs the handlers of every pending, unmasked request, unless interrupts are disabled
// or a handler is already running. Devices call it after raising a request; sti calls
// it too, as the processor takes a pending request then.
void DeliverInterrupts();

namespace interrupt_detail {
extern bool in_handler;
extern bool interrupts_disabled;
extern std::atomic<PicPair*> interrupt_controller;
}  // namespace interrupt_detail

// cli and sti. Nesting is not counted: one sti ends any number of cli. Inline: the
// driver disables and enables interrupts around every byte it sends. In a handler
// interrupts stay off until it returns.
inline void DisableInterrupts() {
  if (!interrupt_detail::in_handler) interrupt_detail::interrupts_disabled = true;
}

inline void EnableInterrupts() {
  if (!interrupt_detail::interrupts_disabled) return;
  interrupt_detail::interrupts_disabled = false;
  // The delivery's own first test, made here: most sti find nothing raised.
  PicPair* const controller = interrupt_detail::interrupt_controller.load(std::memory_order_acquire);
  if (controller != nullptr && controller->MayRequest()) DeliverInterrupts();
}

// RAII form of cli ... sti for the host-side code that must not race a handler.
class InterruptsOff {
 public:
  InterruptsOff() { DisableInterrupts(); }
  ~InterruptsOff() { EnableInterrupts(); }
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;
};

// The controllers whose requests DeliverInterrupts runs; the board connects its own.
void ConnectInterruptController(PicPair* pic);

// True while an interrupt handler runs. Inline: the UART asks it for every byte the
// driver sends.
inline bool InInterruptHandler() { return interrupt_detail::in_handler; }

}  // namespace platform::pc
