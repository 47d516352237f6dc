// The memory line: a test-side byte queue into the UART and a record of what left it,
// served to the board by a line provider that knows only the memory lines.
#include "support/platform/MemoryLine.h"

#include <deque>
#include <map>
#include <mutex>

#include "platform/pc/Interrupts.h"
#include "platform/pc/LineProvider.h"
#include "platform/pc/Machine.h"

namespace testing_support {

struct MemoryLine::State {
  std::mutex mutex;
  std::deque<uint8_t> pending;
  std::string sent;
  size_t taken = 0;
  bool dtr = false;
  bool rts = false;
  bool transmit_ready = true;
  uint16_t divisor = 0;
  uint8_t lcr = 0;
  int flushes = 0;  // the provider's flushes of its lines
  platform::pc::Uart* uart = nullptr;
};

namespace {

using State = MemoryLine::State;

class Line : public platform::pc::UartLine {
 public:
  explicit Line(std::shared_ptr<State> state) : state_(std::move(state)) {}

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
    Feed(*state_);
    platform::pc::DeliverInterrupts();
  }

  // Moves pending bytes into the UART as far as it takes them; the state lock is never
  // held while the UART is called, since the UART calls this line with its lock held.
  static void Feed(State& state) {
    platform::pc::Uart* uart = state.uart;
    if (uart == nullptr) return;
    while (uart->CanReceive()) {
      uint8_t byte = 0;
      {
        std::lock_guard lock(state.mutex);
        if (state.pending.empty()) break;
        byte = state.pending.front();
        state.pending.pop_front();
      }
      uart->ReceiveByte(byte);
    }
    bool drained = false;
    {
      std::lock_guard lock(state.mutex);
      drained = state.pending.empty();
    }
    // Bytes the UART cannot take yet do not follow at once: the FIFO's time-out.
    if (drained || !uart->CanReceive()) uart->ReceiveIdle();
  }

 private:
  std::shared_ptr<State> state_;
};

// The memory lines' provider; other ports and the questions about host lines go to
// the provider it stands in front of, or have no answer without one.
class MemoryLines : public platform::pc::LineProvider {
 public:
  void Serve(int com_port, std::shared_ptr<State> state) {
    if (served_.empty()) {
      behind_ = platform::pc::InstalledLineProvider();
      platform::pc::InstallLineProvider(this);
    }
    served_[com_port] = std::move(state);
  }
  void Stop(int com_port) {
    served_.erase(com_port);
    open_.erase(com_port);
    if (served_.empty()) platform::pc::InstallLineProvider(behind_);
  }

  platform::pc::UartLine* ConnectLine(int com_port, platform::pc::Uart& uart) override {
    auto it = served_.find(com_port);
    if (it == served_.end()) return behind_ != nullptr ? behind_->ConnectLine(com_port, uart) : nullptr;
    it->second->uart = &uart;
    auto& line = open_[com_port];
    line = std::make_unique<Line>(it->second);
    return line.get();
  }
  void CloseLine(int com_port, const platform::pc::UartLine* only_this) override {
    auto it = open_.find(com_port);
    if (it == open_.end()) {
      if (behind_ != nullptr) behind_->CloseLine(com_port, only_this);
      return;
    }
    if (only_this == nullptr || it->second.get() == only_this) open_.erase(it);
  }
  void FlushLines() override {
    for (auto& [port, state] : served_) {
      std::lock_guard lock(state->mutex);
      ++state->flushes;
    }
    if (behind_ != nullptr) behind_->FlushLines();
  }
  std::optional<int> PortForLine(const platform::pc::LineSetting& line) override {
    return behind_ != nullptr ? behind_->PortForLine(line) : std::optional<int>();
  }
  bool PortLineOpened(int com_port, std::string& problem) override {
    if (served_.count(com_port) != 0 || behind_ == nullptr) return true;
    return behind_->PortLineOpened(com_port, problem);
  }
  bool InheritedSocketUsable(int fd, std::string& problem) override {
    if (behind_ != nullptr) return behind_->InheritedSocketUsable(fd, problem);
    problem = "no host lines";
    return false;
  }
  bool InheritedDeviceUsable(int fd, std::string& problem) override {
    if (behind_ != nullptr) return behind_->InheritedDeviceUsable(fd, problem);
    problem = "no host lines";
    return false;
  }
  bool StdioLineInUse() override { return behind_ != nullptr && behind_->StdioLineInUse(); }

 private:
  platform::pc::LineProvider* behind_ = nullptr;
  std::map<int, std::shared_ptr<State>> served_;
  std::map<int, std::unique_ptr<platform::pc::UartLine>> open_;
};

MemoryLines& TheMemoryLines() {
  static MemoryLines provider;
  return provider;
}

}  // namespace

MemoryLine::MemoryLine(int com_port) : com_port_(com_port), state_(std::make_shared<State>()) {
  platform::pc::ResetBoard();
  TheMemoryLines().Serve(com_port, state_);
  uart_ = &platform::pc::ComUart(com_port);
  uart_->SetCarrier(true);
  uart_->SetCts(true);
  uart_->SetDsr(true);
}

MemoryLine::~MemoryLine() {
  // The board hands the line back while the memory provider still serves it.
  platform::pc::ResetBoard();
  TheMemoryLines().Stop(com_port_);
}

platform::pc::Uart& MemoryLine::Uart() { return *uart_; }

void MemoryLine::Inject(std::string_view bytes) {
  {
    std::lock_guard lock(state_->mutex);
    for (char c : bytes) state_->pending.push_back(static_cast<uint8_t>(c));
  }
  Pump();
}

void MemoryLine::Pump() {
  Line::Feed(*state_);
  platform::pc::DeliverInterrupts();
}

size_t MemoryLine::PendingReceive() const {
  std::lock_guard lock(state_->mutex);
  return state_->pending.size();
}

std::string MemoryLine::Sent() const {
  std::lock_guard lock(state_->mutex);
  return state_->sent;
}

int MemoryLine::Flushes() const {
  std::lock_guard lock(state_->mutex);
  return state_->flushes;
}

std::string MemoryLine::TakeSent() {
  std::lock_guard lock(state_->mutex);
  std::string fresh = state_->sent.substr(state_->taken);
  state_->taken = state_->sent.size();
  return fresh;
}

void MemoryLine::SetCarrier(bool present) {
  uart_->SetCarrier(present);
  platform::pc::DeliverInterrupts();
}

void MemoryLine::SetCts(bool clear_to_send) {
  uart_->SetCts(clear_to_send);
  platform::pc::DeliverInterrupts();
}

void MemoryLine::SetTransmitReady(bool ready) {
  std::lock_guard lock(state_->mutex);
  state_->transmit_ready = ready;
}

bool MemoryLine::Dtr() const {
  std::lock_guard lock(state_->mutex);
  return state_->dtr;
}
bool MemoryLine::Rts() const {
  std::lock_guard lock(state_->mutex);
  return state_->rts;
}
uint16_t MemoryLine::Divisor() const {
  std::lock_guard lock(state_->mutex);
  return state_->divisor;
}
uint8_t MemoryLine::LineControl() const {
  std::lock_guard lock(state_->mutex);
  return state_->lcr;
}

}  // namespace testing_support
