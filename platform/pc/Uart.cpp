// The UART registers. Transmission is immediate: a byte written to THR goes to the line
// at once, and THR reads as empty whenever the line can take another byte. The receive
// side holds one byte (8250/16450) or sixteen (16550 with its FIFO on).
#include "platform/pc/Uart.h"

#include "platform/pc/Interrupts.h"
#include "platform/pc/Pic.h"

namespace platform::pc {

Uart::Uart(int irq, PicPair& pic) : pic_(pic), irq_(irq) {}

void Uart::Attach(UartLine* line) { line_ = line; }

UartLine* Uart::Line() const { return line_; }

void Uart::SetIrq(int irq) {
  if (irq == irq_) return;
  pic_.SetIrqLine(irq_, false);
  irq_ = irq;
  irq_line_known_ = false;
  UpdateIrqLine();
}

int Uart::Irq() const { return irq_; }

void Uart::Reset() {
  receive_.clear();
  fifo_enabled_ = false;
  fcr_ = 0;
  receive_idle_ = false;
  overrun_ = false;
  thr_empty_pending_ = false;
  ier_ = lcr_ = mcr_ = scr_ = 0;
  msr_ &= MSR_CTS | MSR_DSR | MSR_RI | MSR_DCD;
  divisor_ = 0;
  program_room_ = nullptr;
  irq_line_known_ = false;
  UpdateIrqLine();
}

int Uart::TriggerLevel() const {
  switch (fcr_ & FCR_TRIGGER_MASK) {
    case 0x00: return 1;
    case 0x40: return 4;
    case 0x80: return 8;
    default: return 14;
  }
}

uint8_t Uart::PendingInterrupt() const {
  const bool data = !receive_.empty();
  if ((ier_ & IER_LINE_STATUS) && overrun_) return IIR_LINE_STATUS;
  if (ier_ & IER_RECEIVED_DATA) {
    const int level = fifo_enabled_ ? TriggerLevel() : 1;
    if (static_cast<int>(receive_.size()) >= level) return IIR_RECEIVED_DATA;
    if (fifo_enabled_ && data && receive_idle_) return IIR_CHAR_TIMEOUT;
  }
  if ((ier_ & IER_THR_EMPTY) && thr_empty_pending_) return IIR_THR_EMPTY;
  if ((ier_ & IER_MODEM_STATUS) && (msr_ & 0x0F)) return IIR_MODEM_STATUS;
  return IIR_NO_INTERRUPT;
}

void Uart::UpdateIrqLine() {
  // OUT2 drives the board's tri-state IRQ buffer; without it the line stays quiet.
  const bool asserted = (mcr_ & MCR_OUT2) && PendingInterrupt() != IIR_NO_INTERRUPT;
  // The request line is level-sensitive: only a change is news to the PIC.
  if (irq_line_known_ && asserted == irq_line_) return;
  pic_.SetIrqLine(irq_, asserted);
  irq_line_ = asserted;
  irq_line_known_ = true;
}

uint8_t Uart::ReadPortFull(uint16_t offset) {
  bool room_made = false;
  UartLine* const line = line_;
  uint8_t value = 0xFF;
  bool changed = true;  // whether the read may change what the IRQ line carries
  const bool dlab = lcr_ & LCR_DLAB;
  switch (offset) {
    case UART_RBR:
      if (dlab) {
        value = static_cast<uint8_t>(divisor_ & 0xFF);
      } else if (receive_.empty()) {
        value = 0;
      } else {
        value = receive_.front();
        receive_.pop_front();
        room_made = true;
      }
      break;
    case UART_IER:
      value = dlab ? static_cast<uint8_t>(divisor_ >> 8) : ier_;
      changed = false;
      break;
    case UART_IIR: {
      const uint8_t pending = PendingInterrupt();
      if (pending == IIR_THR_EMPTY) thr_empty_pending_ = false;
      value = static_cast<uint8_t>(pending | (fifo_enabled_ ? IIR_FIFOS_ENABLED : 0));
      break;
    }
    case UART_LCR:
      value = lcr_;
      changed = false;
      break;
    case UART_MCR:
      value = mcr_;
      changed = false;
      break;
    case UART_LSR: {
      const bool can_send = LineCanTransmit(line);
      value = 0;
      if (!receive_.empty()) value |= LSR_DATA_READY;
      if (overrun_) value |= LSR_OVERRUN;
      if (can_send) value |= LSR_THR_EMPTY | LSR_TRANSMITTER_EMPTY;
      changed = overrun_;
      overrun_ = false;
      break;
    }
    case UART_MSR:
      value = msr_;
      changed = (msr_ & 0x0F) != 0;
      msr_ &= 0xF0;
      break;
    case UART_SCR:
      value = scr_;
      changed = false;
      break;
    default:
      break;
  }
  if (changed) UpdateIrqLine();
  if (room_made && line != nullptr) line->ReceiveRoom();
  return value;
}

void Uart::WritePortFull(uint16_t offset, uint8_t value) {
  UartLine* const line = line_;
  const bool dlab = lcr_ & LCR_DLAB;
  switch (offset) {
    case UART_THR:
      if (dlab) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
      } else {
        SendToLine(line, value);
        thr_empty_pending_ = true;
      }
      break;
    case UART_IER:
      if (dlab) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
      } else {
        // Enabling the THR-empty interrupt while THR is empty raises it at once.
        if ((value & IER_THR_EMPTY) && !(ier_ & IER_THR_EMPTY)) thr_empty_pending_ = true;
        ier_ = value & 0x0F;
      }
      break;
    case UART_FCR: {
      const bool enable = value & FCR_ENABLE;
      if (!enable) {
        // Switching the FIFOs off empties them; switching them on keeps the held byte.
        if (fifo_enabled_) receive_.clear();
      } else if (value & FCR_CLEAR_RECEIVE) {
        receive_.clear();
      }
      fifo_enabled_ = enable;
      fcr_ = enable ? static_cast<uint8_t>(value & (FCR_TRIGGER_MASK | FCR_ENABLE)) : 0;
      if (!fifo_enabled_) {
        while (receive_.size() > 1) receive_.pop_front();
      }
      break;
    }
    case UART_LCR:
      lcr_ = value;
      if (line != nullptr) line->LineFormatChanged(divisor_, lcr_);
      break;
    case UART_MCR: {
      const uint8_t old = mcr_;
      mcr_ = value & 0x1F;
      if (line != nullptr && (old & (MCR_DTR | MCR_RTS)) != (mcr_ & (MCR_DTR | MCR_RTS))) {
        line->SetModemControl(mcr_ & MCR_DTR, mcr_ & MCR_RTS);
      }
      break;
    }
    case UART_SCR:
      scr_ = value;
      break;
    default:
      break;
  }
  UpdateIrqLine();
}

void Uart::SetProgramRoom(ProgramRoom room) {
  program_room_ = room;
  ProgramRoomMade();  // a line held back by the old bound looks again
}

void Uart::ProgramRoomMade() {
  if (!room_wanted_) return;
  room_wanted_ = false;
  if (line_ != nullptr) line_->ReceiveRoom();
}

bool Uart::CanReceive() const {
  const size_t held = receive_.size();
  if (held >= static_cast<size_t>(fifo_enabled_ ? UART_FIFO_SIZE : 1)) return false;
  const ProgramRoom room = program_room_;
  if (room == nullptr) return true;
  // One more byte may be on its way from the FIFO to the buffer in the handler.
  if (held + 1 < room()) return true;
  room_wanted_ = true;
  return false;
}

void Uart::ReceiveByte(uint8_t byte) {
  if (static_cast<int>(receive_.size()) >= (fifo_enabled_ ? UART_FIFO_SIZE : 1)) {
    overrun_ = true;
  } else {
    receive_.push_back(byte);
  }
  receive_idle_ = false;
  UpdateIrqLine();
}

void Uart::ReceiveIdle() {
  receive_idle_ = true;
  UpdateIrqLine();
}

namespace {
uint8_t WithStatus(uint8_t msr, uint8_t bit, uint8_t delta, bool on) {
  const bool was = msr & bit;
  if (was == on) return msr;
  msr = static_cast<uint8_t>(on ? (msr | bit) : (msr & ~bit));
  return static_cast<uint8_t>(msr | delta);
}
}  // namespace

void Uart::SetCarrier(bool present) {
  msr_ = WithStatus(msr_, MSR_DCD, MSR_DELTA_DCD, present);
  UpdateIrqLine();
}

void Uart::SetCts(bool clear_to_send) {
  msr_ = WithStatus(msr_, MSR_CTS, MSR_DELTA_CTS, clear_to_send);
  UpdateIrqLine();
}

void Uart::SetDsr(bool ready) {
  msr_ = WithStatus(msr_, MSR_DSR, MSR_DELTA_DSR, ready);
  UpdateIrqLine();
}

uint16_t Uart::Divisor() const { return divisor_; }
uint8_t Uart::LineControl() const { return lcr_; }
uint8_t Uart::ModemControl() const { return mcr_; }
uint8_t Uart::InterruptEnable() const { return ier_; }
uint8_t Uart::FifoControl() const { return fcr_; }

}  // namespace platform::pc
