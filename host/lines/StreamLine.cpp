// The I/O thread of a host line. It stands for the wire and the UART's receive side
// running beside the program: it feeds bytes only as the UART and the program's ring
// take them (the host's buffers hold the rest), signals the character time-out when
// the host is quiet, delivers the interrupt and wakes the program's idle wait; and it
// writes what the host did not take from the program's own flush.
#include "host/lines/StreamLine.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/Halt.h"
#include "host/WaitSet.h"
#include "platform/pc/Interrupts.h"

namespace host::lines {
namespace {

// What the program hands over is gathered up to this much before it leaves by itself.
constexpr size_t kBatchBytes = 4096;
// The most bytes a filter makes of one byte (a character in UTF-8, a telnet escape),
// with room to spare: bounds what the staged bytes add to the queue.
constexpr size_t kMostEncodedPerByte = 8;
// THR reads as full while this much waits for the host (program output and telnet
// replies together), and no more is read from the host then: a caller who does not
// read makes its own window fill instead of the program's memory grow.
constexpr size_t kOutputLimit = 16384;
// No more is read from the host while this much waits for the UART.
constexpr size_t kInputLimit = 4096;
// How often modem signals and the hang-up flag are looked at when nothing happens.
constexpr int kStatusPollMs = 100;
// Gathered bytes go out by themselves once they have waited this long (seen at the
// thread's next look, within kStatusPollMs), for a program that computes for a while
// without waiting on anything.
constexpr int kHoldMs = 20;
// At close, output still queued gets this long to reach the host, and is given up
// sooner when the host takes nothing for kCloseStall.
constexpr auto kFlushTime = std::chrono::seconds(3);
constexpr auto kCloseStall = std::chrono::milliseconds(500);

void FlushLine(void* line) { static_cast<StreamLine*>(line)->Flush(); }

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

StreamLine::StreamLine(platform::pc::Uart& uart, std::unique_ptr<LineEndpoint> endpoint,
                       std::unique_ptr<ByteFilter> filter)
    : uart_(uart),
      endpoint_(std::move(endpoint)),
      filter_(std::move(filter)),
      direct_writes_(endpoint_->WritesWithoutBlocking()),
      // Without the wake descriptor the thread still sees every change within one
      // status poll; poll() passes over the invalid descriptor.
      wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  filter_->Start(to_host_);
  NoteOutput();
  flush_wanted_ = !to_host_.empty();  // the opening offers go out at once
  UpdateSignals();
  uart_.SetDsr(true);
  thread_ = std::thread([this] { Run(); });
  AddBeforeWait(&FlushLine, this);
}

StreamLine::~StreamLine() {
  RemoveBeforeWait(&FlushLine, this);
  Flush();
  WaitForDrain();
  stopping_.store(true);
  Wake();
  if (thread_.joinable()) thread_.join();
}

void StreamLine::WaitForDrain() {
  using std::chrono::steady_clock;
  std::unique_lock lock(mutex_);
  const steady_clock::time_point start = steady_clock::now();
  steady_clock::time_point progress = start;
  size_t left = to_host_.size();
  while (!to_host_.empty() && connected_.load()) {
    const steady_clock::time_point now = steady_clock::now();
    if (now - start >= kFlushTime || now - progress >= kCloseStall) return;
    output_drained_.wait_for(lock, std::chrono::milliseconds(50));
    if (to_host_.size() != left) {
      left = to_host_.size();
      progress = steady_clock::now();
    }
  }
}

void StreamLine::Wake() {
  if (!wake_fd_.Valid()) return;
  const uint64_t one = 1;
  // A full counter already means "wake"; nothing else can fail here.
  (void)!::write(wake_fd_.Get(), &one, sizeof one);
}

void StreamLine::WriteByte(uint8_t byte) {
  if (!connected_.load()) return;
  // The sender is the stage's only writer: a byte goes in without the lock, and the
  // stage joins the queue once it is full (or whenever someone holding the lock looks).
  const size_t tail = staged_tail_.load(std::memory_order_relaxed);
  const size_t head = staged_head_.load(std::memory_order_acquire);
  if (tail == head) {
    staged_since_.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                        std::memory_order_relaxed);
  }
  staged_[tail % kStageBytes] = byte;
  staged_tail_.store(tail + 1, std::memory_order_release);
  if (tail + 1 - head < kStageBytes) return;
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    TakeStagedLocked();
    if (to_host_.size() >= kBatchBytes && !flush_wanted_) wake = FlushLocked();
  }
  if (wake) Wake();
}

void StreamLine::TakeStagedLocked() {
  const size_t tail = staged_tail_.load(std::memory_order_acquire);
  size_t head = staged_head_.load(std::memory_order_relaxed);
  if (head == tail) return;
  // The batch is held from the moment its first byte was handed over.
  if (to_host_.empty() && !flush_wanted_) {
    held_since_ = std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(staged_since_.load(std::memory_order_relaxed)));
  }
  // At most two runs: up to the ring's end, and on from its start.
  while (head != tail) {
    const size_t at = head % kStageBytes;
    const size_t run = std::min(tail - head, kStageBytes - at);
    filter_->Encode(staged_.data() + at, run, to_host_);
    head += run;
  }
  staged_head_.store(head, std::memory_order_release);
  NoteOutput();
}

void StreamLine::Flush() {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    TakeStagedLocked();
    if (to_host_.empty() || flush_wanted_ || !connected_.load()) return;
    wake = FlushLocked();
  }
  if (wake) Wake();
}

bool StreamLine::FlushLocked() {
  if (direct_writes_) {
    size_t written = 0;
    // A failure ends the connection; the I/O thread meets it again on its own write
    // and hangs up there (here the UART's lock may be held, so the carrier cannot
    // change).
    if (endpoint_->Write(to_host_.data(), to_host_.size(), written)) {
      to_host_.erase(0, written);
      NoteOutput();
      if (to_host_.empty()) {
        output_drained_.notify_all();
        return false;
      }
    }
  }
  flush_wanted_ = true;
  return true;
}

int StreamLine::HoldLeftMs() const {
  const auto held = std::chrono::steady_clock::now() - held_since_;
  const auto left = std::chrono::milliseconds(kHoldMs) -
                    std::chrono::duration_cast<std::chrono::milliseconds>(held);
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool StreamLine::CanTransmit() {
  // After a hang-up the UART still sends, into nothing, as it would with a modem.
  if (!connected_.load()) return true;
  // The common answer needs no lock: the queue's size is noted with every change, and
  // the stage adds at most this much to it.
  if (to_host_size_.load(std::memory_order_acquire) + kStageBytes * kMostEncodedPerByte < kOutputLimit) {
    return true;
  }
  std::lock_guard lock(mutex_);
  TakeStagedLocked();
  if (to_host_.size() < kOutputLimit) return true;
  room_wanted_.store(true);
  return false;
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
  if (!connected_.load() || platform::HangupReceived()) signals.carrier = false;
  if (had_carrier_ && !signals.carrier && !platform::HangupReceived()) SignalHangup();
  had_carrier_ = signals.carrier;
  uart_.SetCarrier(signals.carrier);
  uart_.SetCts(signals.cts);
}

void StreamLine::Disconnect() {
  {
    std::lock_guard lock(mutex_);
    connected_.store(false);
    staged_head_.store(staged_tail_.load(std::memory_order_acquire), std::memory_order_release);
    to_host_.clear();
    NoteOutput();
    flush_wanted_ = false;
  }
  output_drained_.notify_all();
  UpdateSignals();
  platform::pc::DeliverInterrupts();
  WakeWaiter();
}

bool StreamLine::ReadHost() {
  uint8_t buffer[1024];
  const ssize_t n = ::read(endpoint_->InputFd(), buffer, sizeof buffer);
  if (n > 0) {
    std::string& data = decoded_;
    data.clear();
    {
      std::lock_guard lock(mutex_);
      TakeStagedLocked();  // replies go behind what the program handed over
      const size_t queued = to_host_.size();
      filter_->Decode(buffer, static_cast<size_t>(n), data, to_host_);
      NoteOutput();
      to_uart_.insert(to_uart_.end(), data.begin(), data.end());
      // Replies go out at once, behind what the program gathered.
      if (to_host_.size() != queued) flush_wanted_ = true;
    }
    return true;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
  return false;  // end of file, or an error such as EIO on a hung-up terminal
}

bool StreamLine::WriteHost() {
  // Only the I/O thread writes while flush_wanted_ is set, so the front of to_host_
  // stays as copied until it is erased here.
  // Copied into a buffer of the thread's own that keeps its size, so a steady stream
  // costs no allocation per write.
  std::string& chunk = writing_;
  {
    std::lock_guard lock(mutex_);
    TakeStagedLocked();
    chunk.assign(to_host_);
  }
  if (chunk.empty()) return true;
  size_t written = 0;
  if (!endpoint_->Write(chunk.data(), chunk.size(), written)) return false;
  bool drained = false;
  bool room = false;
  {
    std::lock_guard lock(mutex_);
    to_host_.erase(0, written);
    NoteOutput();
    TakeStagedLocked();  // what came meanwhile goes with this flush
    drained = to_host_.empty();
    if (drained) flush_wanted_ = false;
    room = to_host_.size() < kOutputLimit;
  }
  if (drained) output_drained_.notify_all();
  // A program waiting for room in a full queue goes on at once.
  if (room && room_wanted_.exchange(false)) WakeWaiter();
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
  // Bytes the UART cannot take yet (the program has no room for them) do not follow at
  // once either: the FIFO's character time-out hands over what it holds.
  if (fed && (quiet || !uart_.CanReceive())) uart_.ReceiveIdle();
  if (fed) {
    platform::pc::DeliverInterrupts();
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
    size_t waiting_out = 0;
    bool flushing = false;
    int timeout_ms = kStatusPollMs;
    {
      std::lock_guard lock(mutex_);
      TakeStagedLocked();
      waiting_in = to_uart_.size();
      waiting_out = to_host_.size();
      if (waiting_out > 0 && !flush_wanted_) {
        // Gathered bytes nobody flushed leave once they have waited long enough.
        const int hold_left = HoldLeftMs();
        if (hold_left == 0) {
          flush_wanted_ = true;
        } else {
          timeout_ms = std::min(timeout_ms, hold_left);
        }
      }
      flushing = flush_wanted_ && waiting_out > 0;
    }
    pollfd fds[3];
    nfds_t count = 0;
    fds[count++] = {wake_fd_.Get(), POLLIN, 0};
    int in_index = -1;
    int out_index = -1;
    if (connected_.load() && reading && waiting_in < kInputLimit && waiting_out < kOutputLimit) {
      in_index = static_cast<int>(count);
      fds[count++] = {endpoint_->InputFd(), POLLIN, 0};
    }
    if (connected_.load() && flushing) {
      out_index = static_cast<int>(count);
      fds[count++] = {endpoint_->OutputFd(), POLLOUT, 0};
    }
    // Room the processor made during this pass's own delivery is taken up at once.
    const bool feed_again = room_made_here_ && waiting_in > 0 && dtr_.load();
    const int ready = ::poll(fds, count, feed_again ? 0 : timeout_ms);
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

}  // namespace host::lines
