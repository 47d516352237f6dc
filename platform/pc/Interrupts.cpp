// Interrupt flag and delivery. One recursive "processor" lock stands for the single CPU:
// cli takes it, sti gives it back, and a thread that delivers an interrupt holds it for
// the handler's run, so cli on the main line holds the reader threads off and a handler
// never runs beside code that disabled interrupts.
#include "platform/pc/Interrupts.h"

#include <array>
#include <atomic>
#include <mutex>

#include "platform/pc/Pic.h"
#include "platform/pc/PortBus.h"

namespace platform::pc {
namespace {

// How many times this thread holds the processor lock.
thread_local int processor_depth = 0;

// The processor lock, taken for every byte the driver sends (cli ... sti), so it is a
// plain futex-style word rather than a recursive mutex: 0 free, 1 held, 2 held with a
// thread waiting. The thread that holds it may take it again (the depth counts).
class ProcessorMutex {
 public:
  void lock() {
    if (processor_depth > 0) {
      ++processor_depth;
      return;
    }
    int expected = 0;
    if (!state_.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
      while (state_.exchange(2, std::memory_order_acquire) != 0) state_.wait(2, std::memory_order_relaxed);
    }
    processor_depth = 1;
  }
  void unlock() {
    if (--processor_depth > 0) return;
    if (state_.exchange(0, std::memory_order_release) == 2) state_.notify_one();
  }

 private:
  std::atomic<int> state_{0};
};

// Both live to the very end of the process (never destroyed), since line threads may
// still deliver an interrupt while the program's static objects go away.
std::atomic<PicPair*> interrupt_controller{nullptr};

ProcessorMutex& ProcessorLock() {
  static auto* lock = new ProcessorMutex;
  return *lock;
}

std::array<std::atomic<InterruptHandler>, 256>& VectorTable() {
  static auto* table = new std::array<std::atomic<InterruptHandler>, 256>{};
  return *table;
}

thread_local bool interrupts_disabled_here = false;
thread_local bool in_handler = false;

// A handler that keeps the condition raised would be re-entered at once after its end
// of interrupt; this many runs per delivery keep a faulty handler from hanging the host.
constexpr int kMaxRunsPerDelivery = 256;

}  // namespace

InterruptHandler GetInterruptVector(uint8_t vector) { return VectorTable()[vector].load(); }

void SetInterruptVector(uint8_t vector, InterruptHandler handler) {
  VectorTable()[vector].store(handler);
}

void DisableInterrupts() {
  if (interrupts_disabled_here || in_handler) return;
  ProcessorLock().lock();
  interrupts_disabled_here = true;
}

void EnableInterrupts() {
  if (!interrupts_disabled_here) return;
  interrupts_disabled_here = false;
  ProcessorLock().unlock();
  // The delivery's own first test, made here: most sti find nothing raised.
  PicPair* const controller = interrupt_controller.load(std::memory_order_acquire);
  if (controller != nullptr && controller->MayRequest()) DeliverInterrupts();
}

bool InInterruptHandler() { return in_handler; }

void ConnectInterruptController(PicPair* pic) { interrupt_controller.store(pic, std::memory_order_release); }

void DeliverInterrupts() {
  if (interrupts_disabled_here || in_handler) return;
  // Nothing raised: whoever raises a request later delivers it itself.
  PicPair* const controller = interrupt_controller.load(std::memory_order_acquire);
  if (controller == nullptr || !controller->MayRequest()) return;
  std::lock_guard lock(ProcessorLock());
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
