// The 8250/16450/16550 UART register model: RBR/THR, IER, IIR/FCR, LCR with DLAB, MCR,
// LSR, MSR with delta bits, the divisor latch, a 16-byte receive FIFO with trigger levels
// and the character time-out, and the IRQ output (gated by OUT2 as on the PC's boards).
// What stands behind the connector is a UartLine; the model knows nothing of hosts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/pc/Interrupts.h"
#include "platform/pc/PortBus.h"

namespace platform::pc {

// Register offsets from the port base.
inline constexpr uint16_t UART_RBR = 0;  // read, DLAB 0
inline constexpr uint16_t UART_THR = 0;  // write, DLAB 0
inline constexpr uint16_t UART_DLL = 0;  // DLAB 1
inline constexpr uint16_t UART_IER = 1;  // DLAB 0
inline constexpr uint16_t UART_DLM = 1;  // DLAB 1
inline constexpr uint16_t UART_IIR = 2;  // read
inline constexpr uint16_t UART_FCR = 2;  // write
inline constexpr uint16_t UART_LCR = 3;
inline constexpr uint16_t UART_MCR = 4;
inline constexpr uint16_t UART_LSR = 5;
inline constexpr uint16_t UART_MSR = 6;
inline constexpr uint16_t UART_SCR = 7;
inline constexpr uint16_t UART_PORT_COUNT = 8;

inline constexpr uint8_t IER_RECEIVED_DATA = 0x01;
inline constexpr uint8_t IER_THR_EMPTY = 0x02;
inline constexpr uint8_t IER_LINE_STATUS = 0x04;
inline constexpr uint8_t IER_MODEM_STATUS = 0x08;

inline constexpr uint8_t IIR_NO_INTERRUPT = 0x01;
inline constexpr uint8_t IIR_MODEM_STATUS = 0x00;
inline constexpr uint8_t IIR_THR_EMPTY = 0x02;
inline constexpr uint8_t IIR_RECEIVED_DATA = 0x04;
inline constexpr uint8_t IIR_LINE_STATUS = 0x06;
inline constexpr uint8_t IIR_CHAR_TIMEOUT = 0x0C;
inline constexpr uint8_t IIR_FIFOS_ENABLED = 0xC0;

inline constexpr uint8_t FCR_ENABLE = 0x01;
inline constexpr uint8_t FCR_CLEAR_RECEIVE = 0x02;
inline constexpr uint8_t FCR_CLEAR_TRANSMIT = 0x04;
inline constexpr uint8_t FCR_TRIGGER_MASK = 0xC0;

inline constexpr uint8_t LCR_DLAB = 0x80;
inline constexpr uint8_t LCR_BREAK = 0x40;

inline constexpr uint8_t MCR_DTR = 0x01;
inline constexpr uint8_t MCR_RTS = 0x02;
inline constexpr uint8_t MCR_OUT1 = 0x04;
inline constexpr uint8_t MCR_OUT2 = 0x08;
inline constexpr uint8_t MCR_LOOP = 0x10;

inline constexpr uint8_t LSR_DATA_READY = 0x01;
inline constexpr uint8_t LSR_OVERRUN = 0x02;
inline constexpr uint8_t LSR_THR_EMPTY = 0x20;
inline constexpr uint8_t LSR_TRANSMITTER_EMPTY = 0x40;

inline constexpr uint8_t MSR_DELTA_CTS = 0x01;
inline constexpr uint8_t MSR_DELTA_DSR = 0x02;
inline constexpr uint8_t MSR_TRAILING_RI = 0x04;
inline constexpr uint8_t MSR_DELTA_DCD = 0x08;
inline constexpr uint8_t MSR_CTS = 0x10;
inline constexpr uint8_t MSR_DSR = 0x20;
inline constexpr uint8_t MSR_RI = 0x40;
inline constexpr uint8_t MSR_DCD = 0x80;

inline constexpr int UART_FIFO_SIZE = 16;

// The host side of the connector. The UART calls these in the middle of a register
// access, so a line must not call back into the UART from them (ReceiveRoom excepted:
// it is called once the access is done). All of them come from the thread that drives
// the port.
class UartLine {
 public:
  virtual ~UartLine() = default;
  // A window of the line's own buffer that the UART writes sent bytes into, with no
  // call per byte: while transmit_room is not 0, THR reads as empty and a byte written
  // to it goes to *transmit_at++. Once it runs out the UART asks CanTransmit and hands
  // bytes to WriteByte, and the line may open a new window then. A line without one
  // leaves it empty.
  uint8_t* transmit_at = nullptr;
  size_t transmit_room = 0;

  // A byte left the transmit holding register.
  virtual void WriteByte(uint8_t byte) = 0;
  // Room for one more byte on the way out (the transmit holding register is empty).
  virtual bool CanTransmit() = 0;
  virtual void SetModemControl(bool dtr, bool rts) = 0;
  // The divisor latch or the line control register changed.
  virtual void LineFormatChanged(uint16_t divisor, uint8_t lcr) = 0;
  // The processor took a received byte, so ReceiveByte may be possible again.
  virtual void ReceiveRoom() {}
};

class Uart : public PortDevice {
 public:
  Uart(int irq, class PicPair& pic);

  void Attach(UartLine* line);
  UartLine* Line() const;
  // The IRQ line the board is set to.
  void SetIrq(int irq);
  int Irq() const;
  // Back to power-on state; the attached line stays.
  void Reset();

  uint8_t ReadPort(uint16_t offset) override { return ReadRegister(offset); }
  void WritePort(uint16_t offset, uint8_t value) override { WriteRegister(offset, value); }
  // The same, without the bus's indirect call, so the quick paths inline into the
  // processor's IN and OUT.
  uint8_t ReadRegister(uint16_t offset) {
    uint8_t quick = 0;
    if (TryReadFast(offset, quick)) return quick;
    return ReadPortFull(offset);
  }
  void WriteRegister(uint16_t offset, uint8_t value) {
    if (!TryWriteFast(offset, value)) WritePortFull(offset, value);
  }

  // The program's own receive buffer behind the UART (the driver's ring): how many more
  // bytes it can hold. A wire at the port's speed overruns a full buffer; a host line
  // holds back instead (the host's buffers and the peer's flow control keep the rest),
  // so CanReceive is false while the FIFO holds as many bytes as the buffer has room
  // for. nullptr: the FIFO is the only bound. Called when the line feeds the UART.
  using ProgramRoom = size_t (*)();
  void SetProgramRoom(ProgramRoom room);
  // The program took bytes from its buffer: a line held back by it feeds again.
  void ProgramRoomMade();

  // Called by the line. The line feeds a byte only when CanReceive is true, and calls
  // ReceiveIdle when no further byte follows at once (the FIFO's character time-out).
  bool CanReceive() const;
  void ReceiveByte(uint8_t byte);
  void ReceiveIdle();
  void SetCarrier(bool present);
  void SetCts(bool clear_to_send);
  void SetDsr(bool ready);

  // For tests and diagnostics: registers as last written.
  uint16_t Divisor() const;
  uint8_t LineControl() const;
  uint8_t ModemControl() const;
  uint8_t InterruptEnable() const;
  uint8_t FifoControl() const;

 private:
  uint8_t PendingInterrupt() const;  // IIR low nibble
  int TriggerLevel() const;
  void UpdateIrqLine();
  // What THR and LSR tell of the line: a byte into its window when it has one, else
  // through its calls.
  static bool LineCanTransmit(UartLine* line) {
    return line == nullptr || line->transmit_room != 0 || line->CanTransmit();
  }
  static void SendToLine(UartLine* line, uint8_t byte) {
    if (line == nullptr) return;
    if (line->transmit_room != 0) {
      *line->transmit_at++ = byte;
      --line->transmit_room;
    } else {
      line->WriteByte(byte);
    }
  }
  // The accesses a driver makes for every byte it sends, answered at once when they
  // change no state (see below); false: take the full path.
  bool TryReadFast(uint16_t offset, uint8_t& value);
  bool TryWriteFast(uint16_t offset, uint8_t value);
  // The full paths, apart so the quick ones stay small (no registers to save).
  [[gnu::noinline]] uint8_t ReadPortFull(uint16_t offset);
  [[gnu::noinline]] void WritePortFull(uint16_t offset, uint8_t value);

  // The model is touched by the program's thread only (the one that serves the host
  // lines and runs the handlers), so its state needs no lock.
  class PicPair& pic_;
  UartLine* line_ = nullptr;
  int irq_;
  std::deque<uint8_t> receive_;
  bool fifo_enabled_ = false;
  uint8_t fcr_ = 0;
  bool receive_idle_ = false;
  bool overrun_ = false;
  bool thr_empty_pending_ = false;
  uint8_t ier_ = 0;
  uint8_t lcr_ = 0;
  uint8_t mcr_ = 0;
  uint8_t msr_ = 0;
  uint8_t scr_ = 0;
  uint16_t divisor_ = 0;
  bool irq_line_ = false;  // the level last put on the IRQ line
  // false until set, and after a reset or an IRQ change
  bool irq_line_known_ = false;
  ProgramRoom program_room_ = nullptr;
  // CanReceive said no for want of program room; the next ProgramRoomMade tells the line.
  mutable bool room_wanted_ = false;
};

// The quick paths. Reads of MCR, of MSR with no delta bit set and of LSR with no overrun
// noted change no state; an MCR write of the value it holds and a THR write while the
// THR-empty interrupt is off and its pending flag already stands change none either
// (the byte only goes to the line). So the IRQ line stays as the last full access left
// it, and none of them needs to look at it. Inside an interrupt handler the LSR and
// THR accesses take the full path (a handler makes few).
inline bool Uart::TryReadFast(uint16_t offset, uint8_t& value) {
  switch (offset) {
    case UART_MCR:
      value = mcr_;
      return true;
    case UART_MSR: {
      const uint8_t msr = msr_;
      if (msr & 0x0F) return false;
      value = msr;
      return true;
    }
    case UART_LSR: {
      if (InInterruptHandler() || overrun_) return false;
      const bool data_ready = !receive_.empty();
      const bool can_send = LineCanTransmit(line_);
      value = static_cast<uint8_t>((data_ready ? LSR_DATA_READY : 0) |
                                   (can_send ? LSR_THR_EMPTY | LSR_TRANSMITTER_EMPTY : 0));
      return true;
    }
    default:
      return false;
  }
}

inline bool Uart::TryWriteFast(uint16_t offset, uint8_t value) {
  if (!irq_line_known_) return false;
  switch (offset) {
    case UART_MCR:
      return (value & 0x1F) == mcr_;
    case UART_THR: {
      if (InInterruptHandler() || (lcr_ & LCR_DLAB) || (ier_ & IER_THR_EMPTY) || !thr_empty_pending_) {
        return false;
      }
      SendToLine(line_, value);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace platform::pc
