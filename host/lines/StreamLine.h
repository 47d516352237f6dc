// A host line over descriptors: one I/O thread per line reads the host, runs what it
// read through the line's filter and feeds the UART (which raises the interrupt) while
// DTR is on. What the UART sends is gathered and leaves in batches: when a batch is
// full, and before the program sleeps (every wait flushes the lines), so a caller
// sees the whole prompt before the program waits for the answer. A line whose writes
// never block writes from the program's thread; the I/O thread writes whatever the
// host does not take at once. Every queue is bounded: while the host does not take
// output, the line stops reading from it. The descriptor kind (tty, socket, stdio)
// adds its own modem signals and line settings through a LineEndpoint.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host/lines/ByteFilter.h"
#include "platform/file/UniqueFd.h"
#include "platform/pc/Uart.h"

namespace host::lines {

struct ModemSignals {
  bool carrier = true;
  bool cts = true;
};

// What differs between descriptor kinds.
class LineEndpoint {
 public:
  virtual ~LineEndpoint() = default;
  virtual int InputFd() const = 0;
  virtual int OutputFd() const = 0;
  // Writes; false on a failure that ends the connection. Sets written.
  virtual bool Write(const char* data, size_t size, size_t& written);
  // Whether Write never blocks, so the program's own thread may call it.
  virtual bool WritesWithoutBlocking() const { return false; }
  // The modem lines while the connection stands; nullopt when the endpoint has none.
  virtual ModemSignals Signals() { return {}; }
  virtual void SetModemControl(bool dtr, bool rts) { (void)dtr, (void)rts; }
  virtual void LineFormatChanged(uint16_t divisor, uint8_t lcr) { (void)divisor, (void)lcr; }
};

class StreamLine : public platform::pc::UartLine {
 public:
  StreamLine(platform::pc::Uart& uart, std::unique_ptr<LineEndpoint> endpoint,
             std::unique_ptr<ByteFilter> filter);
  ~StreamLine() override;

  void WriteByte(uint8_t byte) override;
  bool CanTransmit() override;
  void SetModemControl(bool dtr, bool rts) override;
  void LineFormatChanged(uint16_t divisor, uint8_t lcr) override;
  void ReceiveRoom() override;
  // Hands what is gathered to the host now.
  void Flush();

 private:
  void Run();
  void Wake();
  bool ReadHost();
  bool WriteHost();
  // With mutex_ held and no write under way: writes what the host takes now, from the
  // caller's thread when the endpoint allows it; true when the I/O thread has to write
  // the rest.
  bool FlushLocked();
  // With mutex_ held: how long gathered bytes may still wait for a flush.
  int HoldLeftMs() const;
  // With mutex_ held: the staged bytes go through the filter into to_host_.
  void TakeStagedLocked();
  // With mutex_ held, after to_host_ changed.
  void NoteOutput() { to_host_size_.store(to_host_.size(), std::memory_order_release); }
  void WaitForDrain();
  void FeedUart();
  void UpdateSignals();
  void Disconnect();

  platform::pc::Uart& uart_;
  std::unique_ptr<LineEndpoint> endpoint_;
  std::unique_ptr<ByteFilter> filter_;
  const bool direct_writes_;
  platform::file::UniqueFd wake_fd_;

  std::mutex mutex_;  // guards the queues and the filter; never held while calling the UART
  std::condition_variable output_drained_;  // to_host_ emptied, or the line went down
  std::string to_host_;
  std::atomic<size_t> to_host_size_{0};  // to_host_.size(), for CanTransmit's quick look
  // Bytes handed over by WriteByte, not yet through the filter: a ring with one writer,
  // the thread that sends (so a byte needs no lock), and one reader at a time, whoever
  // holds mutex_. The indexes only grow.
  static constexpr size_t kStageBytes = 256;
  std::array<uint8_t, kStageBytes> staged_{};
  std::atomic<size_t> staged_head_{0};  // taken up to here, with mutex_ held
  std::atomic<size_t> staged_tail_{0};  // handed over up to here, by the sender
  // When the first byte came into the empty stage (steady_clock ticks).
  std::atomic<std::chrono::steady_clock::rep> staged_since_{0};
  // The I/O thread writes to_host_ until it is empty; while set, nobody else writes.
  bool flush_wanted_ = false;
  // When to_host_ stopped being empty with no flush asked for.
  std::chrono::steady_clock::time_point held_since_{};
  std::deque<uint8_t> to_uart_;
  // The I/O thread's own buffers, reused: what it writes, and what it decoded.
  std::string writing_;
  std::string decoded_;
  // The program found the output queue full and waits for room.
  std::atomic<bool> room_wanted_{false};
  std::atomic<bool> connected_{true};
  // Received data waits on the host until the program raises DTR (the terminal is ready),
  // so nothing the caller sent early is lost to the UART's clearing reads at open.
  std::atomic<bool> dtr_{false};
  bool had_carrier_ = false;  // the I/O thread's view, for the hang-up signal
  // The processor took received bytes while the I/O thread itself delivered the
  // interrupt: it feeds again before it sleeps, without waking itself.
  bool room_made_here_ = false;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace host::lines
