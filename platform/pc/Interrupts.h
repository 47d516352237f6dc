// The processor's side of hardware interrupts: the interrupt vector table, the
// interrupt flag (cli/sti) and the delivery of requests raised through the PICs.
// Interrupts are delivered on whatever host thread raises or unblocks them; while one
// thread has them disabled, or runs a handler, every other thread is held off.
#pragma once

#include <cstdint>

namespace platform::pc {

class PicPair;

// An interrupt service routine; stands for the far pointer in the vector table.
using InterruptHandler = void (*)();

// DOS get/set interrupt vector (int 21h, functions 35h and 25h).
InterruptHandler GetInterruptVector(uint8_t vector);
void SetInterruptVector(uint8_t vector, InterruptHandler handler);

// cli and sti. Nesting is not counted: one sti ends any number of cli.
void DisableInterrupts();
void EnableInterrupts();

// RAII form of cli ... sti for the host-side code that must not race a handler.
class InterruptsOff {
 public:
  InterruptsOff() { DisableInterrupts(); }
  ~InterruptsOff() { EnableInterrupts(); }
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;
};

// Runs the handlers of every pending, unmasked request, unless interrupts are disabled
// on this thread or this thread is already inside a handler. Devices call it after
// raising a request; sti calls it too, as the processor takes a pending request then.
void DeliverInterrupts();

// The controllers whose requests DeliverInterrupts runs; the board connects its own.
void ConnectInterruptController(PicPair* pic);

// True while the calling thread runs an interrupt handler.
bool InInterruptHandler();

}  // namespace platform::pc
