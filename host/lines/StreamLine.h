// A host line over descriptors, served on the program's own thread as a PC emulator
// serves its host devices: every sleep of the program (the wait set) polls the line's
// descriptors, reads what the host sent, runs it through the line's filter and feeds
// the UART while DTR is on (the interrupt is delivered there and then), and writes what
// the host can take. What the UART sends goes into a window of the line's stage with no
// call per byte, and leaves in batches: when a batch is full, and before the program
// sleeps (every wait flushes the lines), so a caller sees the whole prompt before the
// program waits for the answer. Writes never block: the host takes what it can now,
// the rest waits for poll to say it can take more. Every queue is bounded: while the
// host does not take output, THR reads as full and the line stops reading from it, so
// a caller who takes nothing holds up only the output meant for them. The descriptor
// kind (tty, socket, stdio) adds its own modem signals and line settings through a
// LineEndpoint.
#pragma once

#include <poll.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/WaitSet.h"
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
  // Whether Write never blocks; a line whose endpoint may block writes only what poll
  // says the descriptor can take, a batch at a time.
  virtual bool WritesWithoutBlocking() const { return false; }
  // Whether the modem lines can change while the connection stands (a serial
  // device's); then Signals is looked at every 100 ms, else once.
  virtual bool HasModemSignals() const { return false; }
  virtual ModemSignals Signals() { return {}; }
  virtual void SetModemControl(bool dtr, bool rts) { (void)dtr, (void)rts; }
  virtual void LineFormatChanged(uint16_t divisor, uint8_t lcr) { (void)divisor, (void)lcr; }
};

class StreamLine : public platform::pc::UartLine, private WaitSource {
 public:
  StreamLine(platform::pc::Uart& uart, std::unique_ptr<LineEndpoint> endpoint,
             std::unique_ptr<ByteFilter> filter);
  ~StreamLine() override;

  void WriteByte(uint8_t byte) override;
  bool CanTransmit() override;
  void SetModemControl(bool dtr, bool rts) override;
  void LineFormatChanged(uint16_t divisor, uint8_t lcr) override;
  void ReceiveRoom() override;
  // Hands what is gathered to the host now, as far as it takes it.
  void Flush();

 private:
  bool PreparePoll(std::vector<pollfd>& fds, int& timeout_ms) override;
  bool ServePoll(const pollfd* fds, size_t count) override;

  // The staged bytes go through the filter into to_host_, and the window opens anew.
  void TakeStaged();
  // The UART's window over the free part of the stage, while the queue has room for
  // all the stage may add to it; else none, and THR goes by CanTransmit.
  void OpenWindow();
  // Writes what the host takes now.
  void WriteOut();
  bool ReadHost();
  // Moves received bytes into the UART as far as it and the program take them and
  // delivers the interrupt; true when it fed any.
  bool FeedUart();
  // The modem signals into the UART; true when one changed.
  bool UpdateSignals();
  void Disconnect();
  void WaitForDrain();

  platform::pc::Uart& uart_;
  std::unique_ptr<LineEndpoint> endpoint_;
  std::unique_ptr<ByteFilter> filter_;
  const bool direct_writes_;
  const bool modem_signals_;

  // Bytes the UART sent, not yet through the filter; transmit_at marks the end.
  static constexpr size_t kStageBytes = 1024;
  std::array<uint8_t, kStageBytes> staged_{};
  std::string to_host_;
  std::deque<uint8_t> to_uart_;
  std::string decoded_;  // reused: what a read decoded to
  // Where this line's descriptors stand in the current poll (-1: not polled).
  int in_index_ = -1;
  int out_index_ = -1;
  bool connected_ = true;
  bool reading_ = true;
  // A write failed where the UART may be in a register access (CanTransmit, WriteByte):
  // the line hangs up at its next serving.
  bool write_failed_ = false;
  // CanTransmit said no: room for output is news for the program.
  bool room_wanted_ = false;
  // Received data waits on the host until the program raises DTR (the terminal is ready),
  // so nothing the caller sent early is lost to the UART's clearing reads at open.
  bool dtr_ = false;
  // Inside FeedUart; room made meanwhile (the handler read the FIFO) is taken up there.
  bool feeding_ = false;
  bool room_made_ = false;
  ModemSignals signals_;  // as last looked at
  std::chrono::steady_clock::time_point next_signals_look_{};
  bool had_carrier_ = false;  // as last put on the UART, for the hang-up signal
  bool had_cts_ = false;
  bool signals_known_ = false;
};

}  // namespace host::lines
