// The serial port driver on the PC model: port table, vector and PIC mask, divisor and
// line control, the receive interrupt filling the ring, and polled sending under CTS
// and XON/XOFF. The handler only writes tail, the main line only writes head; the
// indexes are atomics so that each test reads them anew, as the driver must.
#include "doorkit/Serial.h"

#include <array>
#include <atomic>

#include "doorkit/Session.h"
#include "platform/Halt.h"
#include "platform/clock/Clock.h"
#include "platform/pc/Interrupts.h"
#include "platform/pc/Machine.h"
#include "platform/pc/PortBus.h"

namespace doorkit {

namespace {

using platform::pc::InPort;
using platform::pc::OutPort;

constexpr uint16_t kRingSize = 1024;
constexpr uint8_t kXoff = 0x13;
constexpr uint8_t kXon = 0x11;
constexpr uint8_t kModemControlOn = platform::pc::MCR_DTR | platform::pc::MCR_RTS |
                                    platform::pc::MCR_OUT2;  // 0Bh
constexpr int kSendTickBudget = 2160;  // about 118.6 seconds of BIOS ticks
// A pass of a flow-control wait gives the time slice away for at most this long; an
// arriving byte or carrier change ends the idle wait sooner.
constexpr uint32_t kWaitSliceMs = 10;

struct PortEntry {
  uint16_t base;
  int irq;
  uint8_t vector;
  uint8_t mask_bit;
};

constexpr std::array<PortEntry, 4> kPorts = {{
    {0x3F8, 4, 0x0C, 0x10},
    {0x2F8, 3, 0x0B, 0x08},
    {0x3E8, 4, 0x0C, 0x10},
    {0x2E8, 3, 0x0B, 0x08},
}};

struct DriverState {
  bool port_open = false;
  uint16_t port_base = 0;
  uint8_t vector = 0;
  uint16_t pic_mask_bit = 0;
  uint16_t pic_base = 0;
  uint16_t second_controller = 0;
  platform::pc::InterruptHandler saved_vector = nullptr;
  bool cts_handshake = true;
  bool xon_xoff_enabled = true;
  platform::pc::Uart* uart = nullptr;  // the open port's UART, told when ring room is made
  bool send_stalled = false;           // a send wait ran since a byte last went out
  ComSendWaitCheck send_wait_check = nullptr;
};

DriverState driver;
std::array<uint8_t, kRingSize> ring;
std::atomic<uint16_t> head{0};
std::atomic<uint16_t> tail{0};
std::atomic<bool> xoff_held{false};
std::atomic<uint32_t> ring_overruns{0};
// The handler reads these; ComOpen sets them before it unmasks the interrupt.
std::atomic<uint16_t> handler_base{0};
std::atomic<bool> handler_second_controller{false};

uint16_t Next(uint16_t index) { return static_cast<uint16_t>((index + 1) % kRingSize); }

uint8_t ReadRegister(uint16_t offset) {
  return InPort(static_cast<uint16_t>(driver.port_base + offset));
}
void WriteRegister(uint16_t offset, uint8_t value) {
  OutPort(static_cast<uint16_t>(driver.port_base + offset), value);
}

// Free places in the ring (one is always left empty), asked by the line as it feeds.
size_t RingRoom() {
  const uint16_t used =
      static_cast<uint16_t>((tail.load(std::memory_order_acquire) + kRingSize - head.load(std::memory_order_acquire)) % kRingSize);
  return static_cast<size_t>(kRingSize - 1 - used);
}

// Counts changes of the BIOS tick word against a budget. The tick word is noted when
// the first wait begins, which is the same as noting it when the send began (no time
// passes in between that a tick could mark), and spares every byte that does not wait
// a reading of the clock.
class TickBudget {
 public:
  void Start() {
    if (started_) return;
    started_ = true;
    noted_ = platform::clock::GetClock().Ticks();
  }
  // After one wait pass; false once the budget is spent.
  bool Count() {
    const uint16_t now = platform::clock::GetClock().Ticks();
    if (now != noted_) {
      noted_ = now;
      if (--budget_ <= 0) return false;
    }
    return true;
  }

 private:
  bool started_ = false;
  uint16_t noted_ = 0;
  int budget_ = kSendTickBudget;
};

// One pass of a send wait: the supervisor looks first, then the slice is given away
// (an arriving byte, a carrier change or room on the line ends it sooner). False when
// the byte is to be given up.
bool SendWaitPass(TickBudget* budget) {
  if (platform::TerminationRequested()) return false;
  const bool stall_begins = !driver.send_stalled;
  driver.send_stalled = true;
  if (budget != nullptr) budget->Start();
  if (driver.send_wait_check != nullptr && !driver.send_wait_check(stall_begins)) return false;
  platform::clock::GetClock().Idle(kWaitSliceMs);
  return budget == nullptr || budget->Count();
}

}  // namespace

void ComReceiveInterrupt() {
  // The host thread's own state needs no saving; the register traffic is the PC's.
  const uint16_t base = handler_base.load();
  const uint8_t iir = InPort(static_cast<uint16_t>(base + platform::pc::UART_IIR));
  if ((iir & 0x07) == platform::pc::IIR_RECEIVED_DATA) {
    do {
      const uint8_t byte = InPort(static_cast<uint16_t>(base + platform::pc::UART_RBR));
      if (driver.xon_xoff_enabled && byte == kXoff) {
        xoff_held.store(true);
        break;
      }
      if (driver.xon_xoff_enabled && byte == kXon) {
        xoff_held.store(false);
        break;
      }
      xoff_held.store(false);
      const uint16_t at = tail.load(std::memory_order_relaxed);
      if (Next(at) == head.load(std::memory_order_acquire)) {
        ring_overruns.fetch_add(1);  // ring full: the new byte is dropped
      } else {
        ring[at] = byte;
        tail.store(Next(at), std::memory_order_release);
      }
    } while (InPort(static_cast<uint16_t>(base + platform::pc::UART_LSR)) &
             platform::pc::LSR_DATA_READY);
  }
  if (handler_second_controller.load()) OutPort(platform::pc::PIC2_BASE, platform::pc::PIC_EOI);
  OutPort(platform::pc::PIC1_BASE, platform::pc::PIC_EOI);
}

void ComOpen(int16_t port) {
  if (driver.port_open || port < 1 || port > 4) return;
  const PortEntry& entry = kPorts[static_cast<size_t>(port - 1)];
  const int16_t irq_override = Session.IrqOverride;
  const bool override_irq = irq_override >= 1 && irq_override <= 15;

  driver.second_controller = override_irq && irq_override > 7 ? 1 : 0;
  driver.pic_base = driver.second_controller ? platform::pc::PIC2_BASE : platform::pc::PIC1_BASE;
  driver.port_base = entry.base;
  if (override_irq) {
    driver.vector = static_cast<uint8_t>(irq_override <= 7 ? irq_override + 8 : irq_override + 0x68);
    driver.pic_mask_bit = static_cast<uint16_t>(1u << (irq_override % 8));
  } else {
    driver.vector = entry.vector;
    driver.pic_mask_bit = entry.mask_bit;
  }
  // The sysop set the board's IRQ jumper to the line named on the command line.
  platform::pc::SetComIrq(port, override_irq ? irq_override : entry.irq);
  handler_base.store(driver.port_base);
  handler_second_controller.store(driver.second_controller == 1);

  (void)ReadRegister(platform::pc::UART_RBR);
  (void)ReadRegister(platform::pc::UART_IIR);

  platform::pc::DisableInterrupts();
  driver.saved_vector = platform::pc::GetInterruptVector(driver.vector);
  platform::pc::SetInterruptVector(driver.vector, &ComReceiveInterrupt);
  head.store(0);
  tail.store(0);
  driver.send_stalled = false;
  WriteRegister(platform::pc::UART_MCR, ReadRegister(platform::pc::UART_MCR) | kModemControlOn);
  WriteRegister(platform::pc::UART_IER, platform::pc::IER_RECEIVED_DATA);
  const uint16_t mask_port = static_cast<uint16_t>(driver.pic_base + 1);
  OutPort(mask_port, static_cast<uint8_t>(InPort(mask_port) & ~driver.pic_mask_bit));
  platform::pc::EnableInterrupts();

  ComSetFifo(14);
  driver.port_open = true;
  // The host line behind the port delivers no faster than the ring makes room.
  driver.uart = &platform::pc::ComUart(port);
  driver.uart->SetProgramRoom(&RingRoom);
}

void ComClose() {
  if (!driver.port_open) return;
  driver.port_open = false;
  if (driver.uart != nullptr) driver.uart->SetProgramRoom(nullptr);
  driver.uart = nullptr;
  ComSetFifo(0);
  platform::pc::DisableInterrupts();
  const uint16_t mask_port = static_cast<uint16_t>(driver.pic_base + 1);
  OutPort(mask_port, static_cast<uint8_t>(InPort(mask_port) | driver.pic_mask_bit));
  WriteRegister(platform::pc::UART_IER, 0x00);
  WriteRegister(platform::pc::UART_MCR, ReadRegister(platform::pc::UART_MCR) & 0xF7);
  platform::pc::SetInterruptVector(driver.vector, driver.saved_vector);
  platform::pc::EnableInterrupts();
  // DTR stays on so the modem keeps the call when the door returns to the BBS.
  WriteRegister(platform::pc::UART_MCR, ReadRegister(platform::pc::UART_MCR) & 0xFD);
}

void ComSetParams(int32_t speed, int16_t data_bits, int16_t parity, int16_t stop_bits) {
  if (!driver.port_open) return;
  ComSetBaud(speed);
  ComSetLine(data_bits, parity, stop_bits);
}

void ComSetBaud(int32_t speed) {
  // Without a port chosen there is no UART to program.
  if (speed == 0 || driver.port_base == 0) return;
  const uint16_t divisor = static_cast<uint16_t>(115200 / speed);
  platform::pc::DisableInterrupts();
  const uint8_t lcr = ReadRegister(platform::pc::UART_LCR);
  WriteRegister(platform::pc::UART_LCR, lcr | platform::pc::LCR_DLAB);
  WriteRegister(platform::pc::UART_DLL, static_cast<uint8_t>(divisor & 0xFF));
  WriteRegister(platform::pc::UART_DLM, static_cast<uint8_t>(divisor >> 8));
  WriteRegister(platform::pc::UART_LCR, lcr);
  platform::pc::EnableInterrupts();
}

void ComSetLine(int16_t data_bits, int16_t parity, int16_t stop_bits) {
  if (data_bits < 5 || data_bits > 8 || parity < 0 || parity > 2 || stop_bits < 1 ||
      stop_bits > 2 || driver.port_base == 0) {
    return;
  }
  uint8_t value = static_cast<uint8_t>(data_bits - 5);
  if (stop_bits != 1) value |= 0x04;
  if (parity == 2) value |= 0x08;
  if (parity == 1) value |= 0x18;
  platform::pc::DisableInterrupts();
  WriteRegister(platform::pc::UART_LCR, value);
  platform::pc::EnableInterrupts();
}

void ComSetFifo(int16_t trigger_level) {
  if (driver.port_base == 0) return;
  uint8_t value = 0x00;
  switch (trigger_level) {
    case 1: value = 0x01; break;
    case 4: value = 0x41; break;
    case 8: value = 0x81; break;
    case 14: value = 0xC1; break;
    default: break;
  }
  WriteRegister(platform::pc::UART_FCR, value);
}

bool ComCharReady() { return head.load(std::memory_order_relaxed) != tail.load(std::memory_order_acquire); }

uint8_t ComReadChar() {
  const uint16_t at = head.load(std::memory_order_relaxed);
  if (at == tail.load(std::memory_order_acquire)) return 255;
  const uint8_t byte = ring[at];
  head.store(Next(at), std::memory_order_release);
  if (driver.uart != nullptr) driver.uart->ProgramRoomMade();
  return byte;
}

void ComSendChar(uint8_t byte) {
  if (!driver.port_open) return;
  TickBudget budget;
  WriteRegister(platform::pc::UART_MCR, ReadRegister(platform::pc::UART_MCR) | kModemControlOn);
  if (driver.cts_handshake) {
    while (!(ReadRegister(platform::pc::UART_MSR) & platform::pc::MSR_CTS)) {
      if (!SendWaitPass(&budget)) return;
    }
  }
  if (driver.xon_xoff_enabled) {
    // No time limit: an XON, any other byte or the loss of carrier ends the hold.
    while (xoff_held.load() && (ReadRegister(platform::pc::UART_MSR) & platform::pc::MSR_DCD)) {
      if (!SendWaitPass(nullptr)) return;
    }
  }
  while (!(ReadRegister(platform::pc::UART_LSR) & platform::pc::LSR_THR_EMPTY)) {
    if (!SendWaitPass(&budget)) return;
  }
  platform::pc::DisableInterrupts();
  WriteRegister(platform::pc::UART_THR, byte);
  platform::pc::EnableInterrupts();
  driver.send_stalled = false;
}

void ComSendString(std::string_view text) {
  for (char c : text) ComSendChar(static_cast<uint8_t>(c));
}

bool CarrierPresent() {
  // With no port open there is no modem to ask; no port is touched.
  if (!driver.port_open) return false;
  return ReadRegister(platform::pc::UART_MSR) & platform::pc::MSR_DCD;
}

bool ComPortOpen() { return driver.port_open; }

uint32_t ComRingOverruns() { return ring_overruns.load(); }

void ComSetSendWaitCheck(ComSendWaitCheck check) { driver.send_wait_check = check; }

}  // namespace doorkit
