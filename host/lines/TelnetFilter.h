// The telnet side of a caller's connection: the door offers character-at-a-time mode
// (WILL ECHO, WILL SUPPRESS-GO-AHEAD), answers or refuses every other option, keeps
// negotiations and subnegotiations out of the data (also when split across reads),
// doubles IAC on the way out, and takes CR NUL and CR LF from the caller as CR.
// The protocol parsing is libtelnet's; the line-end rule is ours.
#pragma once

// libtelnet.h uses size_t and va_list without including their headers.
#include <cstdarg>
#include <cstddef>

#include <libtelnet.h>

#include "host/lines/ByteFilter.h"

namespace host::lines {

class TelnetFilter : public ByteFilter {
 public:
  TelnetFilter();
  ~TelnetFilter() override;
  TelnetFilter(const TelnetFilter&) = delete;
  TelnetFilter& operator=(const TelnetFilter&) = delete;

  void Start(std::string& to_host) override;
  void Decode(const uint8_t* data, size_t size, std::string& to_uart,
              std::string& to_host) override;
  void Encode(uint8_t byte, std::string& to_host) override;
  void Encode(const uint8_t* data, size_t size, std::string& to_host) override;

 private:
  // The caller's line end: after a CR, one LF or NUL belongs to it.
  enum class LineEndState { Normal, AfterCr };

  // Our own view of the stream's framing, to keep subnegotiations from libtelnet.
  enum class FrameState { Data, Command, Option, Sub, SubCommand };
  void Frame(const uint8_t* data, size_t size, std::string& forward);
  void CommandByte(uint8_t byte, std::string& forward);

  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* user_data);
  void AcceptData(const char* data, size_t size);

  telnet_t* telnet_ = nullptr;
  std::string framed_;  // what Decode hands libtelnet, kept for its capacity
  LineEndState line_end_ = LineEndState::Normal;
  FrameState frame_ = FrameState::Data;
  std::string* to_uart_ = nullptr;
  std::string* to_host_ = nullptr;
};

}  // namespace host::lines
