// The memory line: a test-side byte queue into the UART and a record of what left it.
#include "support/doorkit/SerialMemoryLine.h"

#include <memory>

#include "doorkit/Serial.h"
#include "doorkit/Session.h"
#include "host/lines/LineRegistry.h"
#include "platform/pc/Interrupts.h"
#include "platform/pc/Machine.h"

namespace testing_support {

namespace {
struct LineState {
  std::mutex mutex;
  std::deque<uint8_t> pending;
  std::string sent;
  size_t taken = 0;
  bool dtr = false;
  bool rts = false;
  bool transmit_ready = true;
  uint16_t divisor = 0;
  uint8_t lcr = 0;
  platform::pc::Uart* uart = nullptr;
};
}  // namespace

class SerialMemoryLine::Line : public platform::pc::UartLine {
 public:
  explicit Line(std::shared_ptr<LineState> state) : state_(std::move(state)) {}

  void WriteByte(uint8_t byte) override {
    std::lock_guard lock(state_->mutex);
    state_->sent.push_back(static_cast<char>(byte));
  }
  bool CanTransmit() override {
    std::lock_guard lock(state_->mutex);
    return state_->transmit_ready;
  }
  void SetModemControl(bool dtr, bool rts) override {
    std::lock_guard lock(state_->mutex);
    state_->dtr = dtr;
    state_->rts = rts;
  }
  void LineFormatChanged(uint16_t divisor, uint8_t lcr) override {
    std::lock_guard lock(state_->mutex);
    state_->divisor = divisor;
    state_->lcr = lcr;
  }
  void ReceiveRoom() override {
    Feed();
    platform::pc::DeliverInterrupts();
  }

  // Moves pending bytes into the UART as far as it takes them; the state lock is never
  // held while the UART is called, since the UART calls this line with its lock held.
  void Feed() {
    platform::pc::Uart* uart = state_->uart;
    if (uart == nullptr) return;
    while (uart->CanReceive()) {
      uint8_t byte = 0;
      {
        std::lock_guard lock(state_->mutex);
        if (state_->pending.empty()) break;
        byte = state_->pending.front();
        state_->pending.pop_front();
      }
      uart->ReceiveByte(byte);
    }
    bool drained = false;
    {
      std::lock_guard lock(state_->mutex);
      drained = state_->pending.empty();
    }
    // Bytes the UART cannot take yet do not follow at once: the FIFO's time-out.
    if (drained || !uart->CanReceive()) uart->ReceiveIdle();
  }

  std::shared_ptr<LineState> state_;
};

SerialMemoryLine::SerialMemoryLine(int com_port) : com_port_(com_port) {
  if (ComPortOpen()) ComClose();
  platform::pc::ResetBoard();
  auto state = std::make_shared<LineState>();
  platform::lines::SetLineOverride(com_port, [this, state](platform::pc::Uart& uart) {
    state->uart = &uart;
    auto line = std::make_unique<Line>(state);
    line_ = line.get();
    return line;
  });
  uart_ = &platform::pc::ComUart(com_port);
  uart_->SetCarrier(true);
  uart_->SetCts(true);
  uart_->SetDsr(true);
}

SerialMemoryLine::~SerialMemoryLine() {
  if (ComPortOpen()) ComClose();
  platform::lines::ClearLineOverride(com_port_);
  platform::pc::ResetBoard();
}

platform::pc::Uart& SerialMemoryLine::Uart() { return *uart_; }

void SerialMemoryLine::Inject(std::string_view bytes) {
  {
    std::lock_guard lock(line_->state_->mutex);
    for (char c : bytes) line_->state_->pending.push_back(static_cast<uint8_t>(c));
  }
  Pump();
}

void SerialMemoryLine::Pump() {
  line_->Feed();
  platform::pc::DeliverInterrupts();
}

size_t SerialMemoryLine::PendingReceive() const {
  std::lock_guard lock(line_->state_->mutex);
  return line_->state_->pending.size();
}

std::string SerialMemoryLine::Sent() const {
  std::lock_guard lock(line_->state_->mutex);
  return line_->state_->sent;
}

std::string SerialMemoryLine::TakeSent() {
  std::lock_guard lock(line_->state_->mutex);
  LineState& state = *line_->state_;
  std::string fresh = state.sent.substr(state.taken);
  state.taken = state.sent.size();
  return fresh;
}

void SerialMemoryLine::SetCarrier(bool present) {
  carrier_ = present;
  uart_->SetCarrier(present);
  platform::pc::DeliverInterrupts();
}

void SerialMemoryLine::SetCts(bool clear_to_send) {
  cts_ = clear_to_send;
  uart_->SetCts(clear_to_send);
  platform::pc::DeliverInterrupts();
}

void SerialMemoryLine::SetTransmitReady(bool ready) {
  std::lock_guard lock(line_->state_->mutex);
  line_->state_->transmit_ready = ready;
}

bool SerialMemoryLine::Dtr() const {
  std::lock_guard lock(line_->state_->mutex);
  return line_->state_->dtr;
}
bool SerialMemoryLine::Rts() const {
  std::lock_guard lock(line_->state_->mutex);
  return line_->state_->rts;
}
uint16_t SerialMemoryLine::Divisor() const {
  std::lock_guard lock(line_->state_->mutex);
  return line_->state_->divisor;
}
uint8_t SerialMemoryLine::LineControl() const {
  std::lock_guard lock(line_->state_->mutex);
  return line_->state_->lcr;
}

bool SerialMemoryLine::OpenForRemoteCaller(int32_t speed) {
  Session.BaudRate = speed;
  Session.ComPort = static_cast<int16_t>(com_port_);
  ComOpen(static_cast<int16_t>(com_port_));
  ComSetParams(speed, 8, 0, 1);
  return ComPortOpen();
}

}  // namespace testing_support
