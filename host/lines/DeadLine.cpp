// A port with no working host line behind it: the caller can never be reached, so the
// line reports no carrier and lets output go nowhere at once rather than stall it.
#include "host/lines/HostLines.h"

namespace host::lines {
namespace {

class DeadLine : public platform::pc::UartLine {
 public:
  void WriteByte(uint8_t) override {}
  bool CanTransmit() override { return true; }
  void SetModemControl(bool, bool) override {}
  void LineFormatChanged(uint16_t, uint8_t) override {}
};

}  // namespace

std::unique_ptr<platform::pc::UartLine> MakeDeadLine(platform::pc::Uart& uart) {
  uart.SetCarrier(false);
  uart.SetCts(true);
  uart.SetDsr(false);
  return std::make_unique<DeadLine>();
}

}  // namespace host::lines
