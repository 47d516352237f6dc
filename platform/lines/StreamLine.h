// A host line over descriptors: one I/O thread per line reads the host, runs what it
// read through the line's filter and feeds the UART (which raises the interrupt) while
// DTR is on. What the UART sends goes straight to the host when nothing waits before it
// and the host takes it at once; the I/O thread writes whatever would have to wait. The
// descriptor kind (tty, socket, stdio) adds its own modem signals and line settings
// through a LineEndpoint.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/lines/ByteFilter.h"
#include "platform/lines/UniqueFd.h"
#include "platform/pc/Uart.h"

namespace platform::lines {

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

class StreamLine : public pc::UartLine {
 public:
  StreamLine(pc::Uart& uart, std::unique_ptr<LineEndpoint> endpoint,
             std::unique_ptr<ByteFilter> filter);
  ~StreamLine() override;

  void WriteByte(uint8_t byte) override;
  bool CanTransmit() override;
  void SetModemControl(bool dtr, bool rts) override;
  void LineFormatChanged(uint16_t divisor, uint8_t lcr) override;
  void ReceiveRoom() override;

 private:
  void Run();
  void Wake();
  bool ReadHost();
  bool WriteHost();
  // With mutex_ held and to_host_ holding only the newest bytes: writes what the host
  // takes now; true when the I/O thread has to write the rest.
  bool WriteDirect();
  void FeedUart();
  void UpdateSignals();
  void Disconnect();

  pc::Uart& uart_;
  std::unique_ptr<LineEndpoint> endpoint_;
  std::unique_ptr<ByteFilter> filter_;
  const bool direct_writes_;
  UniqueFd wake_fd_;

  std::mutex mutex_;  // guards the queues and the filter; never held while calling the UART
  std::condition_variable output_drained_;  // to_host_ emptied, or the line went down
  std::string to_host_;
  std::deque<uint8_t> to_uart_;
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

}  // namespace platform::lines
