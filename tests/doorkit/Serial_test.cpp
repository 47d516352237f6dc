// The serial driver against the UART and PIC model, with a memory line behind the port.
#include "doorkit/Serial.h"

#include <gtest/gtest.h>

#include "doorkit/Session.h"
#include "platform/pc/Interrupts.h"
#include "platform/pc/Machine.h"
#include "support/platform/FakeClock.h"
#include "support/doorkit/SerialMemoryLine.h"

namespace {

using platform::pc::Board;
using platform::pc::GetInterruptVector;
using testing_support::SerialMemoryLine;

class SerialTest : public ::testing::Test {
 protected:
  void SetUp() override { doorkit::Session.IrqOverride = 0; }
  void TearDown() override { doorkit::Session.IrqOverride = 0; }
  testing_support::FakeClock clock;
  testing_support::ScopedFakeClock scoped_clock{clock};
};

struct PortCase {
  int16_t port;
  int16_t irq_override;
  uint8_t vector;
  int controller;
  uint8_t mask_bit;
  uint16_t base;
};

TEST_F(SerialTest, OpenInstallsHandlerAndUnmasksTheRightControllerBit) {
  const PortCase cases[] = {
      {1, 0, 0x0C, 0, 0x10, 0x3F8}, {2, 0, 0x0B, 0, 0x08, 0x2F8},
      {3, 0, 0x0C, 0, 0x10, 0x3E8}, {4, 0, 0x0B, 0, 0x08, 0x2E8},
      {2, 10, 0x72, 1, 0x04, 0x2F8}, {1, 5, 0x0D, 0, 0x20, 0x3F8},
      {4, 15, 0x77, 1, 0x80, 0x2E8},
  };
  for (const PortCase& c : cases) {
    SCOPED_TRACE("port " + std::to_string(c.port) + " irq " + std::to_string(c.irq_override));
    SerialMemoryLine line(c.port);
    doorkit::Session.IrqOverride = c.irq_override;
    const uint8_t other_mask = Board().pic.Mask(1 - c.controller);
    const uint8_t own_mask = Board().pic.Mask(c.controller);
    doorkit::ComOpen(c.port);
    ASSERT_TRUE(doorkit::ComPortOpen());
    EXPECT_EQ(GetInterruptVector(c.vector), &doorkit::ComReceiveInterrupt);
    EXPECT_EQ(Board().pic.Mask(c.controller), own_mask & ~c.mask_bit);
    EXPECT_EQ(Board().pic.Mask(1 - c.controller), other_mask) << "only one controller changes";
    EXPECT_EQ(line.Uart().InterruptEnable(), 0x01);
    EXPECT_EQ(line.Uart().FifoControl(), 0xC1);
    // A byte from the caller reaches the ring through that vector and controller.
    line.Inject("A");
    ASSERT_TRUE(doorkit::ComCharReady());
    EXPECT_EQ(doorkit::ComReadChar(), 'A');
    EXPECT_EQ(Board().pic.InService(0), 0) << "end of interrupt on the first controller";
    EXPECT_EQ(Board().pic.InService(1), 0) << "end of interrupt on the second controller";
    doorkit::ComClose();
    EXPECT_EQ(GetInterruptVector(c.vector), nullptr) << "saved vector put back";
    EXPECT_EQ(Board().pic.Mask(c.controller), own_mask);
  }
}

TEST_F(SerialTest, PortsOutsideOneToFourAreIgnoredAndParamsThenDoNothing) {
  for (int16_t port : {0, 5, -1}) {
    SerialMemoryLine line(1);
    doorkit::ComOpen(port);
    EXPECT_FALSE(doorkit::ComPortOpen());
    doorkit::ComSetParams(2400, 8, 0, 1);
    EXPECT_EQ(line.Uart().Divisor(), 0);
    doorkit::ComSendChar('x');
    EXPECT_EQ(line.Sent(), "");
    EXPECT_FALSE(doorkit::CarrierPresent());
  }
}

TEST_F(SerialTest, SecondOpenIsIgnored) {
  SerialMemoryLine line1(1);
  doorkit::ComOpen(1);
  doorkit::ComOpen(2);
  line1.Inject("z");
  EXPECT_EQ(doorkit::ComReadChar(), 'z');
}

TEST_F(SerialTest, DivisorsTruncate) {
  const std::pair<int32_t, uint16_t> cases[] = {{2400, 48},  {9600, 12}, {19200, 6}, {38400, 3},
                                                {57600, 2},  {115200, 1}, {16800, 6}, {300, 384}};
  SerialMemoryLine line(1);
  doorkit::ComOpen(1);
  doorkit::ComSetLine(8, 0, 1);
  for (const auto& [speed, divisor] : cases) {
    SCOPED_TRACE(speed);
    doorkit::ComSetBaud(speed);
    EXPECT_EQ(line.Uart().Divisor(), divisor);
    EXPECT_EQ(line.Divisor(), divisor) << "the line learns the speed";
    EXPECT_EQ(line.Uart().LineControl(), 0x03) << "line control restored, DLAB off";
  }
  doorkit::ComSetBaud(0);
  EXPECT_EQ(line.Uart().Divisor(), 384);
}

TEST_F(SerialTest, LineControlValues) {
  struct LineCase {
    int16_t data, parity, stop;
    uint8_t lcr;
  };
  const LineCase cases[] = {{8, 0, 1, 0x03}, {7, 1, 1, 0x1A}, {8, 2, 2, 0x0F}, {5, 0, 1, 0x00},
                            {9, 0, 1, 0xEE}, {4, 0, 1, 0xEE}, {8, 3, 1, 0xEE}, {8, 0, 3, 0xEE},
                            {8, -1, 1, 0xEE}, {8, 0, 0, 0xEE}};
  SerialMemoryLine line(1);
  doorkit::ComOpen(1);
  for (const LineCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.data << " data, parity " << c.parity << ", " << c.stop << " stop");
    line.Uart().WritePort(platform::pc::UART_LCR, 0x6E);  // a marker: invalid values leave it
    doorkit::ComSetLine(c.data, c.parity, c.stop);
    const uint8_t expected = c.lcr == 0xEE ? 0x6E : c.lcr;
    EXPECT_EQ(line.Uart().LineControl(), expected) << c.data << "," << c.parity << "," << c.stop;
  }
}

TEST_F(SerialTest, SetParamsProgramsSpeedThenLine) {
  SerialMemoryLine line(1);
  doorkit::ComOpen(1);
  doorkit::ComSetParams(19200, 8, 0, 1);
  EXPECT_EQ(line.Uart().Divisor(), 6);
  EXPECT_EQ(line.Uart().LineControl(), 0x03);
}

TEST_F(SerialTest, FifoTriggerLevels) {
  const std::pair<int16_t, uint8_t> cases[] = {{1, 0x01}, {4, 0x41}, {8, 0x81}, {14, 0xC1},
                                               {0, 0x00}, {2, 0x00}, {16, 0x00}};
  SerialMemoryLine line(1);
  doorkit::ComOpen(1);
  for (const auto& [level, fcr] : cases) {
    SCOPED_TRACE(level);
    doorkit::ComSetFifo(level);
    EXPECT_EQ(line.Uart().FifoControl(), fcr);
  }
}

TEST_F(SerialTest, CloseLeavesDtrOnAndTakesRtsAndOut2Off) {
  SerialMemoryLine line(1);
  doorkit::ComOpen(1);
  EXPECT_EQ(line.Uart().ModemControl() & 0x0B, 0x0B);
  EXPECT_TRUE(line.Dtr());
  EXPECT_TRUE(line.Rts());
  doorkit::ComClose();
  EXPECT_FALSE(doorkit::ComPortOpen());
  EXPECT_EQ(line.Uart().ModemControl() & 0x0B, 0x01);
  EXPECT_TRUE(line.Dtr());
  EXPECT_FALSE(line.Rts());
  EXPECT_EQ(line.Uart().InterruptEnable(), 0);
  EXPECT_EQ(line.Uart().FifoControl(), 0);
  doorkit::ComClose();  // a second close changes nothing
  EXPECT_TRUE(line.Dtr());
}

TEST_F(SerialTest, XoffHoldsSendingUntilXonOrAnyByteAndNeitherReachesTheRing) {
  SerialMemoryLine line(1);
  doorkit::ComOpen(1);
  for (const std::string& release : {std::string("\x11"), std::string("k")}) {
    SCOPED_TRACE(release == "\x11" ? "XON" : "a key");
    line.TakeSent();
    line.Inject("\x13");
    int waits = 0;
    clock.on_wait = [&] {
      if (++waits == 50) line.Inject(release);
    };
    doorkit::ComSendChar('a');
    clock.on_wait = nullptr;
    EXPECT_EQ(waits, 50) << "sending waited for the release";
    EXPECT_EQ(line.TakeSent(), "a");
    std::string received;
    while (doorkit::ComCharReady()) received.push_back(static_cast<char>(doorkit::ComReadChar()));
    EXPECT_EQ(received, release == "k" ? "k" : "");
  }
}

TEST_F(SerialTest, XoffHoldEndsWhenCarrierDrops) {
  SerialMemoryLine line(1);
  doorkit::ComOpen(1);
  line.Inject("\x13");
  clock.on_wait = [&] { line.SetCarrier(false); };
  doorkit::ComSendChar('a');
  EXPECT_EQ(line.Sent(), "a");
}

TEST_F(SerialTest, FlowControlBytesAmongDataNeverReachTheRing) {
  SerialMemoryLine line(1);
  doorkit::ComOpen(1);
  line.Inject(std::string("ab\x13" "cd\x11" "ef", 8));
  std::string received;
  while (doorkit::ComCharReady()) received.push_back(static_cast<char>(doorkit::ComReadChar()));
  EXPECT_EQ(received, "abcdef");
}

TEST_F(SerialTest, EmptyRingReadsAllBitsSet) {
  SerialMemoryLine line(1);
  doorkit::ComOpen(1);
  EXPECT_FALSE(doorkit::ComCharReady());
  EXPECT_EQ(doorkit::ComReadChar(), 255);
  line.Inject("q");
  EXPECT_EQ(doorkit::ComReadChar(), 'q');
}

TEST_F(SerialTest, CtsLowDropsTheByteAfterTheTickBudget) {
  SerialMemoryLine line(1);
  doorkit::ComOpen(1);
  line.SetCts(false);
  const uint16_t start = clock.Ticks();
  doorkit::ComSendChar('a');
  EXPECT_EQ(line.Sent(), "");
  EXPECT_EQ(static_cast<uint16_t>(clock.Ticks() - start), 2160);
  EXPECT_GT(clock.Idles(), 0) << "the wait gives the time slice away";
  // The next byte starts a fresh budget and goes out once CTS returns.
  int waits = 0;
  clock.on_wait = [&] {
    if (++waits == 3) line.SetCts(true);
  };
  doorkit::ComSendChar('b');
  EXPECT_EQ(line.Sent(), "b");
}

TEST_F(SerialTest, TransmitterThatNeverEmptiesDropsTheByte) {
  SerialMemoryLine line(1);
  doorkit::ComOpen(1);
  line.SetTransmitReady(false);
  const uint16_t start = clock.Ticks();
  doorkit::ComSendString("xy");
  EXPECT_EQ(static_cast<uint16_t>(clock.Ticks() - start), 2 * 2160);
  line.SetTransmitReady(true);
  doorkit::ComSendString("ok");
  EXPECT_EQ(line.Sent(), "ok");
}

// A wire that runs at the port's speed whatever the program does overruns a full
// ring: the handler drops the new bytes and counts them.
TEST_F(SerialTest, WireThatDoesNotWaitOverrunsAFullRing) {
  SerialMemoryLine line(1);
  doorkit::ComOpen(1);
  const uint32_t before = doorkit::ComRingOverruns();
  std::string data;
  for (int i = 0; i < 1030; ++i) data.push_back(static_cast<char>('a' + i % 26));
  for (char c : data) {
    line.Uart().ReceiveByte(static_cast<uint8_t>(c));
    line.Uart().ReceiveIdle();
    platform::pc::DeliverInterrupts();
  }
  EXPECT_EQ(doorkit::ComRingOverruns() - before, 7u);
  std::string received;
  while (doorkit::ComCharReady()) received.push_back(static_cast<char>(doorkit::ComReadChar()));
  EXPECT_EQ(received, data.substr(0, 1023));
}

// A host line holds back what the ring has no room for, so a paste of any size
// arrives whole as the door reads it, whether it reads at once or after a pause.
TEST_F(SerialTest, PasteLargerThanTheRingArrivesWholeAsTheDoorReads) {
  for (const size_t size : {1100u, 3000u, 10000u}) {
    SCOPED_TRACE(size);
    SerialMemoryLine line(1);
    doorkit::ComOpen(1);
    const uint32_t before = doorkit::ComRingOverruns();
    std::string data;
    for (size_t i = 0; i < size; ++i) data.push_back(static_cast<char>('!' + i % 90));
    line.Inject(data);
    EXPECT_GE(line.PendingReceive(), size - 1023) << "what the ring cannot hold waits on the line";
    std::string received;
    while (doorkit::ComCharReady()) received.push_back(static_cast<char>(doorkit::ComReadChar()));
    EXPECT_EQ(doorkit::ComRingOverruns() - before, 0u);
    EXPECT_TRUE(received == data) << received.size() << " of " << size << " bytes arrived";
    doorkit::ComClose();
  }
}

TEST_F(SerialTest, BytesBeyondTheFifoArriveInOrderAcrossInterrupts) {
  SerialMemoryLine line(1);
  doorkit::ComOpen(1);
  std::string data;
  for (int i = 0; i < 300; ++i) data.push_back(static_cast<char>(i % 200 + 20));
  line.Inject(data);
  std::string received;
  while (doorkit::ComCharReady()) received.push_back(static_cast<char>(doorkit::ComReadChar()));
  EXPECT_EQ(received, data);
}

TEST_F(SerialTest, CarrierFollowsTheModemStatus) {
  SerialMemoryLine line(1);
  EXPECT_FALSE(doorkit::CarrierPresent()) << "no port open";
  doorkit::ComOpen(1);
  EXPECT_TRUE(doorkit::CarrierPresent());
  line.SetCarrier(false);
  EXPECT_FALSE(doorkit::CarrierPresent());
  line.SetCarrier(true);
  EXPECT_TRUE(doorkit::CarrierPresent());
}

TEST_F(SerialTest, InterruptsOffHoldsTheHandlerUntilEnabled) {
  SerialMemoryLine line(1);
  doorkit::ComOpen(1);
  platform::pc::DisableInterrupts();
  line.Inject("w");
  EXPECT_FALSE(doorkit::ComCharReady());
  platform::pc::EnableInterrupts();
  EXPECT_EQ(doorkit::ComReadChar(), 'w');
}

TEST_F(SerialTest, SendStringGoesOutInOrderAndClosedPortDropsSilently) {
  SerialMemoryLine line(1);
  doorkit::ComSendString("lost");
  doorkit::ComOpen(1);
  doorkit::ComSendString(
      std::string("a\0\xff"
                  "b",
                  4));
  EXPECT_EQ(line.Sent(), std::string("a\0\xff" "b", 4));
}

}  // namespace
