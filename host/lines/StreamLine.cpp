// The host line served from the program's waits. Reading feeds bytes only as the UART
// and the program's ring take them (the host's buffers hold the rest), signals the
// character time-out when nothing more follows at once and delivers the interrupt;
// writing hands the host what it takes and leaves the rest for the next time poll says
// it can take more.
#include "host/lines/StreamLine.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/Halt.h"
#include "platform/pc/Interrupts.h"

namespace host::lines {
namespace {

using SteadyClock = std::chrono::steady_clock;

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
// How often the modem signals are looked at.
constexpr auto kSignalsLook = std::chrono::milliseconds(100);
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

bool Polled(const pollfd* fds, size_t count, int index, short events) {
  return index >= 0 && static_cast<size_t>(index) < count && (fds[index].revents & events) != 0;
}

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
      modem_signals_(endpoint_->HasModemSignals()) {
  transmit_at = staged_.data();
  filter_->Start(to_host_);
  UpdateSignals();
  uart_.SetDsr(true);
  WriteOut();  // the opening offers go out at once
  OpenWindow();
  AddBeforeWait(&FlushLine, this);
  AddWaitSource(this);
}

StreamLine::~StreamLine() {
  RemoveWaitSource(this);
  RemoveBeforeWait(&FlushLine, this);
  Flush();
  WaitForDrain();
}

void StreamLine::WaitForDrain() {
  const SteadyClock::time_point start = SteadyClock::now();
  SteadyClock::time_point progress = start;
  while (!to_host_.empty() && connected_ && !write_failed_) {
    const SteadyClock::time_point now = SteadyClock::now();
    if (now - start >= kFlushTime || now - progress >= kCloseStall) return;
    pollfd out{endpoint_->OutputFd(), POLLOUT, 0};
    if (::poll(&out, 1, 50) < 0 && errno != EINTR) return;
    const size_t left = to_host_.size();
    if (out.revents != 0) WriteOut();
    if (to_host_.size() != left) progress = SteadyClock::now();
  }
}

void StreamLine::OpenWindow() {
  transmit_room = connected_ && to_host_.size() + kStageBytes * kMostEncodedPerByte <= kOutputLimit
                      ? static_cast<size_t>(staged_.data() + kStageBytes - transmit_at)
                      : 0;
}

void StreamLine::TakeStaged() {
  const size_t staged = static_cast<size_t>(transmit_at - staged_.data());
  if (staged != 0) filter_->Encode(staged_.data(), staged, to_host_);
  transmit_at = staged_.data();
  OpenWindow();
}

void StreamLine::WriteByte(uint8_t byte) {
  // After a hang-up the UART still sends, into nothing, as it would with a modem.
  if (!connected_) return;
  if (transmit_at == staged_.data() + kStageBytes) TakeStaged();
  *transmit_at++ = byte;
  OpenWindow();
  if (to_host_.size() >= kBatchBytes) WriteOut();
}

bool StreamLine::CanTransmit() {
  if (!connected_) return true;
  // The window ran out: the stage joins the queue, a full batch leaves.
  TakeStaged();
  if (to_host_.size() >= kBatchBytes) WriteOut();
  if (to_host_.size() < kOutputLimit) return true;
  room_wanted_ = true;
  return false;
}

void StreamLine::WriteOut() {
  if (to_host_.empty() || !connected_ || write_failed_) return;
  size_t size = to_host_.size();
  if (!direct_writes_) {
    // A descriptor that may block is written only when it can take more, a batch at
    // a time.
    pollfd out{endpoint_->OutputFd(), POLLOUT, 0};
    if (::poll(&out, 1, 0) <= 0 || (out.revents & POLLOUT) == 0) {
      if ((out.revents & (POLLHUP | POLLERR)) != 0) write_failed_ = true;
      return;
    }
    size = std::min(size, kBatchBytes);
  }
  size_t written = 0;
  // A failure ends the connection; the line hangs up when it is next served (here the
  // UART may be in the middle of a register access, so the carrier cannot change).
  if (!endpoint_->Write(to_host_.data(), size, written)) {
    write_failed_ = true;
    return;
  }
  to_host_.erase(0, written);
  OpenWindow();
}

void StreamLine::Flush() {
  TakeStaged();
  WriteOut();
  if (write_failed_ && connected_) Disconnect();
}

void StreamLine::SetModemControl(bool dtr, bool rts) {
  endpoint_->SetModemControl(dtr, rts);
  // Bytes held back for DTR are fed at the line's next serving (here the UART is in the
  // middle of the MCR write).
  dtr_ = dtr;
}

void StreamLine::LineFormatChanged(uint16_t divisor, uint8_t lcr) {
  endpoint_->LineFormatChanged(divisor, lcr);
}

void StreamLine::ReceiveRoom() {
  if (feeding_) {
    room_made_ = true;
  } else {
    FeedUart();
  }
}

bool StreamLine::UpdateSignals() {
  const SteadyClock::time_point now = SteadyClock::now();
  if (connected_ && (!signals_known_ || (modem_signals_ && now >= next_signals_look_))) {
    signals_ = endpoint_->Signals();
    next_signals_look_ = now + kSignalsLook;
  }
  ModemSignals signals = signals_;
  if (!connected_ || platform::HangupReceived()) signals.carrier = false;
  if (signals_known_ && signals.carrier == had_carrier_ && signals.cts == had_cts_) return false;
  if (had_carrier_ && !signals.carrier && !platform::HangupReceived()) SignalHangup();
  signals_known_ = true;
  had_carrier_ = signals.carrier;
  had_cts_ = signals.cts;
  uart_.SetCarrier(signals.carrier);
  uart_.SetCts(signals.cts);
  return true;
}

void StreamLine::Disconnect() {
  // What the caller sent before hanging up still reaches the door: what the host holds
  // for the line now is read first (a write that failed says nothing of that).
  while (reading_ && to_uart_.size() < kInputLimit) {
    pollfd in{endpoint_->InputFd(), POLLIN, 0};
    if (::poll(&in, 1, 0) <= 0 || in.revents == 0 || !ReadHost()) break;
  }
  FeedUart();
  connected_ = false;
  reading_ = false;
  transmit_at = staged_.data();
  transmit_room = 0;
  to_host_.clear();
  UpdateSignals();
  platform::pc::DeliverInterrupts();
}

bool StreamLine::ReadHost() {
  uint8_t buffer[1024];
  const ssize_t n = ::read(endpoint_->InputFd(), buffer, sizeof buffer);
  if (n > 0) {
    decoded_.clear();
    TakeStaged();  // replies go behind what the program handed over
    const size_t queued = to_host_.size();
    filter_->Decode(buffer, static_cast<size_t>(n), decoded_, to_host_);
    to_uart_.insert(to_uart_.end(), decoded_.begin(), decoded_.end());
    // Replies go out at once, behind what the program gathered.
    if (to_host_.size() != queued) WriteOut();
    OpenWindow();
    return true;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
  return false;  // end of file, or an error such as EIO on a hung-up terminal
}

bool StreamLine::FeedUart() {
  if (!dtr_ || feeding_ || to_uart_.empty()) return false;
  feeding_ = true;
  bool fed_any = false;
  do {
    room_made_ = false;
    bool fed = false;
    while (!to_uart_.empty() && uart_.CanReceive()) {
      uart_.ReceiveByte(to_uart_.front());
      to_uart_.pop_front();
      fed = true;
    }
    if (!fed) break;
    // Bytes the UART cannot take yet (the program has no room for them) do not follow
    // at once either: the FIFO's character time-out hands over what it holds.
    if (to_uart_.empty() || !uart_.CanReceive()) uart_.ReceiveIdle();
    fed_any = true;
    // The handler runs now, unless the program has interrupts off; then at its sti.
    platform::pc::DeliverInterrupts();
  } while (room_made_ && !to_uart_.empty());
  feeding_ = false;
  return fed_any;
}

bool StreamLine::PreparePoll(std::vector<pollfd>& fds, int& timeout_ms) {
  in_index_ = -1;
  out_index_ = -1;
  bool news = false;
  if (write_failed_ && connected_) {
    Disconnect();
    news = true;
  }
  // Bytes held back for DTR or for ring room go in first.
  news = FeedUart() || news;
  if (!connected_) return news;
  TakeStaged();
  // Indexes from this line's first descriptor: ServePoll gets its own part of the list.
  const size_t first = fds.size();
  if (reading_ && to_uart_.size() < kInputLimit && to_host_.size() < kOutputLimit) {
    in_index_ = static_cast<int>(fds.size() - first);
    fds.push_back(pollfd{endpoint_->InputFd(), POLLIN, 0});
  }
  if (!to_host_.empty()) {
    out_index_ = static_cast<int>(fds.size() - first);
    fds.push_back(pollfd{endpoint_->OutputFd(), POLLOUT, 0});
  }
  if (modem_signals_) {
    const auto look_in = std::chrono::ceil<std::chrono::milliseconds>(next_signals_look_ - SteadyClock::now());
    timeout_ms = std::min(timeout_ms, static_cast<int>(std::max<int64_t>(look_in.count(), 0)));
  }
  return news;
}

bool StreamLine::ServePoll(const pollfd* fds, size_t count) {
  bool news = false;
  if (connected_ && Polled(fds, count, in_index_, POLLIN | POLLHUP | POLLERR)) {
    if (!ReadHost()) {
      reading_ = false;
      Disconnect();
      news = true;
    }
  }
  if (connected_ && Polled(fds, count, out_index_, POLLOUT | POLLHUP | POLLERR)) {
    WriteOut();
    // A program waiting for room in a full queue goes on at once.
    if (room_wanted_ && to_host_.size() < kOutputLimit) {
      room_wanted_ = false;
      news = true;
    }
  }
  in_index_ = -1;
  out_index_ = -1;
  if (write_failed_ && connected_) {
    Disconnect();
    news = true;
  }
  news = FeedUart() || news;
  if (connected_) news = UpdateSignals() || news;
  return news;
}

}  // namespace host::lines
