// Interrupt flag and delivery on the one thread that runs the program and drives the
// ports: the host lines are served there (in its waits, idles and delays), so every
// request is raised and delivered on it, as on the single CPU. cli and sti are then a
// flag, with no lock and no locked instruction, and a handler never runs beside code
// that disabled interrupts: delivery waits for sti.
#include "platform/pc/Interrupts.h"

#include <array>
#include <atomic>

#include "platform/pc/Pic.h"
#include "platform/pc/PortBus.h"

namespace platform::pc {

namespace interrupt_detail {
constinit bool in_handler = false;
constinit bool interrupts_disabled = false;
// Lives to the very end of the process (never destroyed), as the board does.
constinit std::atomic<PicPair*> interrupt_controller{nullptr};
}  // namespace interrupt_detail

namespace {

using interrupt_detail::in_handler;
using interrupt_detail::interrupt_controller;
using interrupt_detail::interrupts_disabled;

std::array<std::atomic<InterruptHandler>, 256>& VectorTable() {
  static auto* table = new std::array<std::atomic<InterruptHandler>, 256>{};
  return *table;
}

// A handler that keeps the condition raised would be re-entered at once after its end
// of interrupt; this many runs per delivery keep a faulty handler from hanging the host.
constexpr int kMaxRunsPerDelivery = 256;

}  // namespace

InterruptHandler GetInterruptVector(uint8_t vector) { return VectorTable()[vector].load(); }

void SetInterruptVector(uint8_t vector, InterruptHandler handler) {
  VectorTable()[vector].store(handler);
}

void ConnectInterruptController(PicPair* pic) { interrupt_controller.store(pic, std::memory_order_release); }

void DeliverInterrupts() {
  if (interrupts_disabled || in_handler) return;
  // Nothing raised: whoever raises a request later delivers it itself.
  PicPair* const controller = interrupt_controller.load(std::memory_order_acquire);
  if (controller == nullptr || !controller->MayRequest()) return;
  PicPair& pic = *controller;
  for (int run = 0; run < kMaxRunsPerDelivery; ++run) {
    const std::optional<int> irq = pic.NextRequest();
    if (!irq) return;
    pic.Acknowledge(*irq);
    const InterruptHandler handler = GetInterruptVector(PicPair::VectorOf(*irq));
    if (handler == nullptr) {
      // The BIOS's default handler only acknowledges the controllers.
      if (*irq >= 8) {
        BusWrite(PIC2_BASE, PIC_EOI);
        DeliverInterrupts();
      }
      BusWrite(PIC1_BASE, PIC_EOI);
      DeliverInterrupts();
      continue;
    }
    in_handler = true;
    handler();
    in_handler = false;
  }
}

}  // namespace platform::pc
