// The 8259 pair through its ports, and the port bus and interrupt delivery of the board.
#include "platform/pc/Pic.h"

#include <gtest/gtest.h>

#include "platform/pc/Interrupts.h"
#include "platform/pc/Machine.h"
#include "platform/pc/PortBus.h"
#include "support/platform/MemoryLine.h"

namespace {

using namespace platform::pc;

TEST(PicTest, PriorityMasksAndEndOfInterrupt) {
  PicPair pic;
  // Port 1 of a controller is its mask register, where a set bit closes a level; 0x00 opens all
  // eight.
  pic.Controller(0).WritePort(1, 0x00);
  pic.Controller(1).WritePort(1, 0x00);
  pic.SetIrqLine(4, true);
  pic.SetIrqLine(3, true);
  pic.SetIrqLine(10, true);
  EXPECT_EQ(pic.NextRequest(), 10) << "8-15 stand in place of IRQ 2, above 3 and 4";
  pic.Acknowledge(10);
  // IRQ 10 is level 2 of the second controller, which hangs on level 2 of the first, so bit 2
  // (0x04) is set in both.
  EXPECT_EQ(pic.InService(0), 0x04);
  EXPECT_EQ(pic.InService(1), 0x04);
  EXPECT_EQ(pic.NextRequest(), std::nullopt) << "lower levels wait for the end of interrupt";
  pic.SetIrqLine(10, false);
  // Each controller holds its own in-service bit and needs its own end of interrupt; with the
  // first one's level 2 still set, IRQ 3 and 4 would stay blocked.
  pic.Controller(1).WritePort(0, PIC_EOI);
  pic.Controller(0).WritePort(0, PIC_EOI);
  EXPECT_EQ(pic.InService(0), 0);
  EXPECT_EQ(pic.NextRequest(), 3);
  pic.Controller(0).WritePort(1, 0x08);
  EXPECT_EQ(pic.NextRequest(), 4) << "a masked request is skipped";
  pic.Acknowledge(4);
  pic.Controller(0).WritePort(1, 0x00);
  EXPECT_EQ(pic.NextRequest(), 3) << "a higher level interrupts a lower one in service";
  // A specific end of interrupt names its level in the low bits, here 4.
  pic.Controller(0).WritePort(0, PIC_SPECIFIC_EOI | 4);
  EXPECT_EQ(pic.InService(0), 0);
  EXPECT_EQ(pic.Controller(0).ReadPort(1), 0x00);
}

TEST(PicTest, VectorsOfBothControllers) {
  EXPECT_EQ(PicPair::VectorOf(0), 0x08);
  EXPECT_EQ(PicPair::VectorOf(4), 0x0C);
  EXPECT_EQ(PicPair::VectorOf(8), 0x70);
  EXPECT_EQ(PicPair::VectorOf(15), 0x77);
}

int handler_runs = 0;
void CountingHandler() {
  ++handler_runs;
  InPort(0x3F8 + UART_MSR);  // serves the cause: the modem status deltas
  OutPort(PIC1_BASE, PIC_EOI);
}

TEST(PortBusTest, BoardPortsAndDeliveryThroughTheVectorTable) {
  testing_support::MemoryLine line(1);
  InPort(0x3F8 + UART_MSR);  // the line's power-on deltas
  EXPECT_EQ(InPort(0x0300), 0xFF) << "nothing on that port";
  EXPECT_EQ(InPort(PIC1_BASE + 1), 0xB8) << "power-on mask";
  OutPort(0x3F8 + UART_SCR, 0x5A);
  EXPECT_EQ(InPort(0x3F8 + UART_SCR), 0x5A);
  EXPECT_EQ(InPort(0x2F8 + UART_SCR), 0x00) << "each port its own UART";

  handler_runs = 0;
  // Vector 0x0C is that of IRQ 4: base 0x08 plus 4.
  SetInterruptVector(0x0C, &CountingHandler);
  OutPort(0x3F8 + UART_IER, IER_MODEM_STATUS);
  OutPort(0x3F8 + UART_MCR, MCR_OUT2);
  // The power-on mask 0xB8 with bit 4 (0x10) cleared gives 0xA8.
  OutPort(PIC1_BASE + 1, 0xA8);  // IRQ 4 open
  DisableInterrupts();
  Board().com[0]->SetCts(false);
  DeliverInterrupts();
  EXPECT_EQ(handler_runs, 0) << "held off while interrupts are disabled";
  // Enabling is enough to deliver the waiting request; no further DeliverInterrupts call is made.
  EnableInterrupts();
  EXPECT_EQ(handler_runs, 1);
  // Zero because the handler sent its end of interrupt.
  EXPECT_EQ(Board().pic.InService(0), 0);
}

}  // namespace
