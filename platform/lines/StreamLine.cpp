// The I/O thread of a host line. It stands for the wire and the UART's receive side
// running beside the program: it feeds bytes only as the UART takes them (the host's
// buffers hold the rest), signals the character time-out when the host is quiet,
// delivers the interrupt and wakes the program's idle wait.
#include "platform/lines/StreamLine.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/Halt.h"
#include "platform/host/WaitSet.h"
#include "platform/pc/Interrupts.h"

namespace platform::lines {
namespace {

// The program may hand over this much before THR reads as full.
constexpr size_t kOutputLimit = 4096;
// No more is read from the host while this much waits for the UART.
constexpr size_t kInputLimit = 4096;
// How often modem signals and the hang-up flag are looked at when nothing happens.
constexpr int kStatusPollMs = 100;
// At close, output still queued gets this long to reach the host.
constexpr auto kFlushTime = std::chrono::seconds(3);

// The caller is gone. On a host, a hang-up reaches the program as SIGHUP (the BBS or
// the terminal sends it); a line the program owns itself, such as a telnet socket, sends
// it here, so a door waiting in the middle of a dialog ends as it would on a BBS. Only a
// program that handles SIGHUP hears it; one that does not is not killed by it.
void SignalHangup() {
  struct sigaction current {};
  if (sigaction(SIGHUP, nullptr, &current) != 0) return;
  const bool handled = (current.sa_flags & SA_SIGINFO) != 0 ||
                       (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
  if (handled) (void)kill(getpid(), SIGHUP);
}

// The line whose I/O thread this is (none on other threads).
thread_local const StreamLine* running_line = nullptr;

}  // namespace

bool LineEndpoint::Write(const char* data, size_t size, size_t& written) {
  const ssize_t n = ::write(OutputFd(), data, size);
  if (n >= 0) {
    written = static_cast<size_t>(n);
    return true;
  }
  written = 0;
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

StreamLine::StreamLine(pc::Uart& uart, std::unique_ptr<LineEndpoint> endpoint,
                       std::unique_ptr<ByteFilter> filter)
    : uart_(uart),
      endpoint_(std::move(endpoint)),
      filter_(std::move(filter)),
      direct_writes_(endpoint_->WritesWithoutBlocking()),
      // Without the wake descriptor the thread still sees every change within one
      // status poll; poll() passes over the invalid descriptor.
      wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  filter_->Start(to_host_);
  UpdateSignals();
  uart_.SetDsr(true);
  thread_ = std::thread([this] { Run(); });
}

StreamLine::~StreamLine() {
  {
    std::unique_lock lock(mutex_);
    output_drained_.wait_for(lock, kFlushTime,
                             [this] { return to_host_.empty() || !connected_.load(); });
  }
  stopping_.store(true);
  Wake();
  if (thread_.joinable()) thread_.join();
}

void StreamLine::Wake() {
  if (!wake_fd_.Valid()) return;
  const uint64_t one = 1;
  // A full counter already means "wake"; nothing else can fail here.
  (void)!::write(wake_fd_.Get(), &one, sizeof one);
}

void StreamLine::WriteByte(uint8_t byte) {
  if (!connected_.load()) return;
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    // Bytes already queued go first, so the new ones queue behind them; the I/O thread
    // was woken when the queue stopped being empty and writes them all in order.
    const bool queue_was_empty = to_host_.empty();
    filter_->Encode(byte, to_host_);
    if (queue_was_empty && !to_host_.empty()) wake = !direct_writes_ || WriteDirect();
  }
  if (wake) Wake();
}

bool StreamLine::WriteDirect() {
  size_t written = 0;
  // A failure ends the connection; the I/O thread meets it again on its own write and
  // hangs up there (here the UART's lock is held, so the carrier cannot change).
  if (!endpoint_->Write(to_host_.data(), to_host_.size(), written)) return true;
  to_host_.erase(0, written);
  if (to_host_.empty()) {
    output_drained_.notify_all();
    return false;
  }
  return true;
}

bool StreamLine::CanTransmit() {
  // After a hang-up the UART still sends, into nothing, as it would with a modem.
  if (!connected_.load()) return true;
  std::lock_guard lock(mutex_);
  return to_host_.size() < kOutputLimit;
}

void StreamLine::SetModemControl(bool dtr, bool rts) {
  endpoint_->SetModemControl(dtr, rts);
  dtr_.store(dtr);
  Wake();
}

void StreamLine::LineFormatChanged(uint16_t divisor, uint8_t lcr) {
  endpoint_->LineFormatChanged(divisor, lcr);
}

void StreamLine::ReceiveRoom() {
  if (running_line == this) {
    room_made_here_ = true;
  } else {
    Wake();
  }
}

void StreamLine::UpdateSignals() {
  ModemSignals signals = endpoint_->Signals();
  if (!connected_.load() || HangupReceived()) signals.carrier = false;
  if (had_carrier_ && !signals.carrier && !HangupReceived()) SignalHangup();
  had_carrier_ = signals.carrier;
  uart_.SetCarrier(signals.carrier);
  uart_.SetCts(signals.cts);
}

void StreamLine::Disconnect() {
  {
    std::lock_guard lock(mutex_);
    connected_.store(false);
    to_host_.clear();
  }
  output_drained_.notify_all();
  UpdateSignals();
  pc::DeliverInterrupts();
  WakeWaiter();
}

bool StreamLine::ReadHost() {
  uint8_t buffer[1024];
  const ssize_t n = ::read(endpoint_->InputFd(), buffer, sizeof buffer);
  if (n > 0) {
    std::string data;
    {
      std::lock_guard lock(mutex_);
      filter_->Decode(buffer, static_cast<size_t>(n), data, to_host_);
      to_uart_.insert(to_uart_.end(), data.begin(), data.end());
    }
    return true;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
  return false;  // end of file, or an error such as EIO on a hung-up terminal
}

bool StreamLine::WriteHost() {
  std::string chunk;
  {
    std::lock_guard lock(mutex_);
    chunk = to_host_;
  }
  if (chunk.empty()) return true;
  size_t written = 0;
  if (!endpoint_->Write(chunk.data(), chunk.size(), written)) return false;
  bool drained = false;
  {
    std::lock_guard lock(mutex_);
    to_host_.erase(0, written);
    drained = to_host_.empty();
  }
  if (drained) output_drained_.notify_all();
  return true;
}

void StreamLine::FeedUart() {
  if (!dtr_.load()) return;
  bool fed = false;
  while (uart_.CanReceive()) {
    uint8_t byte = 0;
    {
      std::lock_guard lock(mutex_);
      if (to_uart_.empty()) break;
      byte = to_uart_.front();
      to_uart_.pop_front();
    }
    uart_.ReceiveByte(byte);
    fed = true;
  }
  bool quiet = false;
  {
    std::lock_guard lock(mutex_);
    quiet = to_uart_.empty();
  }
  if (fed && quiet) uart_.ReceiveIdle();
  if (fed) {
    pc::DeliverInterrupts();
    WakeWaiter();
  }
}

void StreamLine::Run() {
  running_line = this;
  bool reading = true;
  while (!stopping_.load()) {
    room_made_here_ = false;
    FeedUart();
    size_t waiting_in = 0;
    bool waiting_out = false;
    {
      std::lock_guard lock(mutex_);
      waiting_in = to_uart_.size();
      waiting_out = !to_host_.empty();
    }
    pollfd fds[3];
    nfds_t count = 0;
    fds[count++] = {wake_fd_.Get(), POLLIN, 0};
    int in_index = -1;
    int out_index = -1;
    if (connected_.load() && reading && waiting_in < kInputLimit) {
      in_index = static_cast<int>(count);
      fds[count++] = {endpoint_->InputFd(), POLLIN, 0};
    }
    if (connected_.load() && waiting_out) {
      out_index = static_cast<int>(count);
      fds[count++] = {endpoint_->OutputFd(), POLLOUT, 0};
    }
    // Room the processor made during this pass's own delivery is taken up at once.
    const bool feed_again = room_made_here_ && waiting_in > 0 && dtr_.load();
    const int ready = ::poll(fds, count, feed_again ? 0 : kStatusPollMs);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      uint64_t value = 0;
      (void)!::read(wake_fd_.Get(), &value, sizeof value);
    }
    if (in_index >= 0 && (fds[in_index].revents & (POLLIN | POLLHUP | POLLERR))) {
      if (!ReadHost()) {
        reading = false;
        // What the caller sent before hanging up still reaches the door.
        FeedUart();
        Disconnect();
      }
    }
    if (out_index >= 0 && (fds[out_index].revents & (POLLOUT | POLLHUP | POLLERR))) {
      if (!WriteHost()) Disconnect();
    }
    if (connected_.load()) UpdateSignals();
  }
}

}  // namespace platform::lines
