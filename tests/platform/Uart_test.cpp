// The UART register model alone, with a fake line and its own PIC pair.
#include "platform/pc/Uart.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/pc/Pic.h"

namespace {

using namespace platform::pc;

// The line collects all bytes sent but keeps only the latest modem control and format values, and
// it counts the ReceiveRoom calls. A test clears can_transmit to hold up the transmitter.
class FakeLine : public UartLine {
 public:
  void WriteByte(uint8_t byte) override { sent.push_back(static_cast<char>(byte)); }
  bool CanTransmit() override { return can_transmit; }
  void SetModemControl(bool d, bool r) override {
    dtr = d;
    rts = r;
  }
  void LineFormatChanged(uint16_t d, uint8_t l) override {
    divisor = d;
    lcr = l;
  }
  void ReceiveRoom() override { ++rooms; }
  std::string sent;
  bool can_transmit = true;
  bool dtr = false, rts = false;
  uint16_t divisor = 0;
  uint8_t lcr = 0;
  int rooms = 0;
};

class UartTest : public ::testing::Test {
 protected:
  UartTest() { uart.Attach(&line); }
  uint8_t In(uint16_t offset) { return uart.ReadPort(offset); }
  void Out(uint16_t offset, uint8_t value) { uart.WritePort(offset, value); }
  bool IrqRaised() { return pic.NextRequest() == 4; }
  // Zero in the first controller's mask register unmasks all its lines; without it a raised IRQ 4
  // could not be told from a masked one.
  void OpenPic() { pic.Controller(0).WritePort(1, 0x00); }

  PicPair pic;
  FakeLine line;
  // Declared after pic, which its constructor needs; 4 is the request number IrqRaised looks for.
  Uart uart{4, pic};
};

TEST_F(UartTest, DivisorLatchSharesTheFirstTwoRegistersUnderDlab) {
  Out(UART_IER, 0x05);
  Out(UART_LCR, LCR_DLAB | 0x03);
  Out(UART_DLL, 0x30);
  Out(UART_DLM, 0x01);
  EXPECT_EQ(In(UART_DLL), 0x30);
  EXPECT_EQ(In(UART_DLM), 0x01);
  // DLAB has to go off before the accesses below, because only then do offsets 0 and 1 mean the
  // data register and IER again. The latch bytes 0x01 and 0x30 combine to 0x130.
  Out(UART_LCR, 0x03);
  EXPECT_EQ(uart.Divisor(), 0x130);
  EXPECT_EQ(In(UART_IER), 0x05) << "IER untouched by the latch writes";
  EXPECT_EQ(line.divisor, 0x130);
  EXPECT_EQ(line.lcr, 0x03);
  EXPECT_EQ(line.sent, "") << "divisor bytes are not data";
  Out(UART_THR, 'x');
  EXPECT_EQ(line.sent, "x");
}

TEST_F(UartTest, ReceiveHoldsOneByteWithoutFifoAndSixteenWithIt) {
  uart.ReceiveByte('a');
  EXPECT_FALSE(uart.CanReceive());
  EXPECT_EQ(In(UART_LSR) & LSR_DATA_READY, LSR_DATA_READY);
  EXPECT_EQ(In(UART_RBR), 'a');
  EXPECT_EQ(line.rooms, 1);
  EXPECT_EQ(In(UART_LSR) & LSR_DATA_READY, 0);
  Out(UART_FCR, 0xC1);
  for (int i = 0; i < UART_FIFO_SIZE; ++i) uart.ReceiveByte(static_cast<uint8_t>('a' + i));
  EXPECT_FALSE(uart.CanReceive());
  // The seventeenth byte finds all sixteen places taken and is lost, so the string read back below
  // ends at 'p'.
  uart.ReceiveByte('!');
  EXPECT_EQ(In(UART_LSR) & LSR_OVERRUN, LSR_OVERRUN) << "a byte beyond the FIFO is an overrun";
  EXPECT_EQ(In(UART_LSR) & LSR_OVERRUN, 0) << "reading LSR clears it";
  std::string got;
  while (In(UART_LSR) & LSR_DATA_READY) got.push_back(static_cast<char>(In(UART_RBR)));
  EXPECT_EQ(got, "abcdefghijklmnop");
}

TEST_F(UartTest, ReceiveInterruptFollowsTriggerLevelTimeoutIerAndOut2) {
  OpenPic();
  Out(UART_FCR, 0x41);  // trigger 4
  Out(UART_IER, IER_RECEIVED_DATA);
  uart.ReceiveByte('1');
  EXPECT_EQ(In(UART_IIR), IIR_FIFOS_ENABLED | IIR_NO_INTERRUPT);
  for (char c : std::string("234")) uart.ReceiveByte(static_cast<uint8_t>(c));
  EXPECT_EQ(In(UART_IIR), IIR_FIFOS_ENABLED | IIR_RECEIVED_DATA);
  EXPECT_FALSE(IrqRaised()) << "OUT2 off: the board keeps the IRQ line quiet";
  Out(UART_MCR, MCR_OUT2);
  EXPECT_TRUE(IrqRaised());
  In(UART_RBR);
  EXPECT_EQ(In(UART_IIR), IIR_FIFOS_ENABLED | IIR_NO_INTERRUPT) << "below trigger, not idle";
  uart.ReceiveIdle();
  EXPECT_EQ(In(UART_IIR), IIR_FIFOS_ENABLED | IIR_CHAR_TIMEOUT);
  // The time-out code 0x0C masked with 0x07 leaves 0x04, the received data code, so a handler that
  // tests three bits serves both.
  EXPECT_EQ(In(UART_IIR) & 0x07, IIR_RECEIVED_DATA) << "the time-out reads as received data";
  // Three of the four bytes are left; reading the last one ends the time-out and drops the
  // request.
  In(UART_RBR);
  In(UART_RBR);
  In(UART_RBR);
  EXPECT_EQ(In(UART_IIR), IIR_FIFOS_ENABLED | IIR_NO_INTERRUPT);
  EXPECT_FALSE(IrqRaised());
}

TEST_F(UartTest, InterruptPrioritiesAndModemStatusDeltas) {
  Out(UART_IER, IER_RECEIVED_DATA | IER_THR_EMPTY | IER_MODEM_STATUS);
  EXPECT_EQ(In(UART_IIR), IIR_THR_EMPTY) << "enabling THRE with THR empty raises it";
  EXPECT_EQ(In(UART_IIR), IIR_NO_INTERRUPT) << "reading IIR clears THRE";
  // The sources are set off with modem status first, then received data, then THR empty, so the
  // order IIR reports them in comes from their priority and not their arrival.
  uart.SetCarrier(true);
  uart.ReceiveByte('z');
  Out(UART_THR, 'y');
  EXPECT_EQ(In(UART_IIR), IIR_RECEIVED_DATA) << "received data before THRE and modem status";
  In(UART_RBR);
  // The previous IIR read named received data and so left THRE pending. This one names THRE and
  // clears it, which uncovers modem status.
  EXPECT_EQ(In(UART_IIR), IIR_THR_EMPTY);
  EXPECT_EQ(In(UART_IIR), IIR_MODEM_STATUS);
  EXPECT_EQ(In(UART_MSR), MSR_DCD | MSR_DELTA_DCD);
  EXPECT_EQ(In(UART_MSR), MSR_DCD) << "deltas clear on read";
  EXPECT_EQ(In(UART_IIR), IIR_NO_INTERRUPT);
  uart.SetCts(true);
  uart.SetCarrier(false);
  // Carrier has dropped, so its level bit is gone while its delta is set; CTS has risen and shows
  // both.
  EXPECT_EQ(In(UART_MSR), MSR_CTS | MSR_DELTA_CTS | MSR_DELTA_DCD);
}

TEST_F(UartTest, ModemControlReachesTheLineAndTransmitterFollowsIt) {
  Out(UART_MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
  EXPECT_TRUE(line.dtr);
  EXPECT_TRUE(line.rts);
  Out(UART_MCR, MCR_DTR);
  EXPECT_TRUE(line.dtr);
  EXPECT_FALSE(line.rts);
  EXPECT_EQ(In(UART_LSR) & LSR_THR_EMPTY, LSR_THR_EMPTY);
  // No register is written after this, so LSR has to ask the line at the moment it is read.
  line.can_transmit = false;
  EXPECT_EQ(In(UART_LSR) & (LSR_THR_EMPTY | LSR_TRANSMITTER_EMPTY), 0);
}

TEST_F(UartTest, FifoOffEmptiesItAndOnKeepsTheHeldByte) {
  uart.ReceiveByte('k');
  Out(UART_FCR, 0xC1);
  EXPECT_EQ(In(UART_IIR) & IIR_FIFOS_ENABLED, IIR_FIFOS_ENABLED);
  EXPECT_EQ(In(UART_RBR), 'k');
  uart.ReceiveByte('l');
  // The 'l' is still unread here, and switching the FIFO off discards it.
  Out(UART_FCR, 0x00);
  EXPECT_EQ(In(UART_LSR) & LSR_DATA_READY, 0);
  EXPECT_EQ(In(UART_IIR) & IIR_FIFOS_ENABLED, 0);
}

}  // namespace
