// The board: PICs and the four UARTs on the bus. Each COM slot attaches its host line
// from the line registry on the first register access, so a port nobody programs never
// opens a device or waits for a caller; then the UART takes the slot's place on the bus
// until the line is detached.
#include "platform/pc/Machine.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/pc/Interrupts.h"
#include "platform/pc/LineProvider.h"

namespace platform::pc {
namespace {

class ComSlot : public PortDevice {
 public:
  ComSlot(int com_port, PicPair& pic) : com_port_(com_port), uart_(COM_IRQS[com_port - 1], pic) {}

  uint8_t ReadPort(uint16_t offset) override {
    EnsureLine();
    return uart_.ReadPort(offset);
  }
  void WritePort(uint16_t offset, uint8_t value) override {
    EnsureLine();
    uart_.WritePort(offset, value);
  }
  void EnsureLine() {
    if (attached_.load(std::memory_order_acquire)) return;
    std::lock_guard lock(attach_mutex_);
    if (attached_.load()) return;
    LineProvider* provider = InstalledLineProvider();
    uart_.Attach(provider != nullptr ? provider->ConnectLine(com_port_, uart_) : nullptr);
    attached_.store(true, std::memory_order_release);
    // From now on the UART itself answers on the bus, so an access skips the slot.
    MapPorts(COM_BASES[com_port_ - 1], UART_PORT_COUNT, &uart_, &uart_);
  }
  void Detach() {
    UartLine* line = nullptr;
    {
      std::lock_guard lock(attach_mutex_);
      // The slot answers again, so the next access attaches a fresh line.
      MapPorts(COM_BASES[com_port_ - 1], UART_PORT_COUNT, this);
      line = uart_.Line();
      uart_.Attach(nullptr);
      attached_.store(false);
    }
    // Closed outside the lock: closing may serve the line (its last output) once more.
    if (line == nullptr) return;
    if (LineProvider* provider = InstalledLineProvider()) provider->CloseLine(com_port_, line);
  }
  Uart& uart() { return uart_; }

 private:
  int com_port_;
  Uart uart_;
  std::mutex attach_mutex_;
  std::atomic<bool> attached_{false};
};

struct BoardParts {
  Machine machine;
  std::unique_ptr<ComSlot> slots[4];
};

BoardParts& Parts() {
  static BoardParts* parts = [] {
    auto* p = new BoardParts;  // lives to the end of the process: exit procedures use it
    ConnectInterruptController(&p->machine.pic);
    MapPorts(PIC1_BASE, 2, &p->machine.pic.Controller(0));
    MapPorts(PIC2_BASE, 2, &p->machine.pic.Controller(1));
    for (int i = 0; i < 4; ++i) {
      p->slots[i] = std::make_unique<ComSlot>(i + 1, p->machine.pic);
      p->machine.com[i] = &p->slots[i]->uart();
      MapPorts(COM_BASES[i], UART_PORT_COUNT, p->slots[i].get());
    }
    return p;
  }();
  return *parts;
}

}  // namespace

Machine& Board() { return Parts().machine; }

namespace board_detail {

constinit std::atomic<bool> built{false};
constinit std::atomic<PicPair*> pic{nullptr};

void Build() {
  pic.store(&Board().pic, std::memory_order_relaxed);
  built.store(true, std::memory_order_release);
}

}  // namespace board_detail

Uart& ComUart(int com_port) {
  ComSlot& slot = *Parts().slots[com_port - 1];
  slot.EnsureLine();
  return slot.uart();
}

void SetComIrq(int com_port, int irq) {
  if (com_port < 1 || com_port > 4 || irq < 0 || irq > 15) return;
  Parts().slots[com_port - 1]->uart().SetIrq(irq);
}

void DetachComLine(int com_port) {
  if (com_port < 1 || com_port > 4) return;
  Parts().slots[com_port - 1]->Detach();
}

void ResetBoard() {
  BoardParts& parts = Parts();
  for (int i = 0; i < 4; ++i) {
    parts.slots[i]->Detach();
    parts.slots[i]->uart().Reset();
    parts.slots[i]->uart().SetIrq(COM_IRQS[i]);
  }
  parts.machine.pic.Reset();
  for (int v = 0; v < 256; ++v) SetInterruptVector(static_cast<uint8_t>(v), nullptr);
}

}  // namespace platform::pc
