// The telnet filter over libtelnet. libtelnet answers the options it is told about and
// refuses the rest (DONT for WILL, WONT for DO); it has no line-end handling, so CR NUL
// and CR LF are folded here.
#include "host/lines/TelnetFilter.h"

#include <cstring>

namespace host::lines {
namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kNul = 0x00;

// We echo and suppress go-ahead; the caller may suppress go-ahead too. Nothing else.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

}  // namespace

TelnetFilter::TelnetFilter() : telnet_(telnet_init(kOptions, &TelnetFilter::OnEvent, 0, this)) {}

TelnetFilter::~TelnetFilter() {
  if (telnet_ != nullptr) telnet_free(telnet_);
}

void TelnetFilter::Start(std::string& to_host) {
  if (telnet_ == nullptr) return;
  to_host_ = &to_host;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  to_host_ = nullptr;
}

void TelnetFilter::Decode(const uint8_t* data, size_t size, std::string& to_uart,
                          std::string& to_host) {
  if (telnet_ == nullptr || size == 0) return;
  std::string& forward = framed_;
  forward.clear();
  Frame(data, size, forward);
  to_uart_ = &to_uart;
  to_host_ = &to_host;
  telnet_recv(telnet_, forward.data(), forward.size());
  to_uart_ = nullptr;
  to_host_ = nullptr;
}

void TelnetFilter::Encode(uint8_t byte, std::string& to_host) {
  if (telnet_ == nullptr) return;
  // A data byte other than IAC leaves as it is, as libtelnet would send it (the door
  // takes no option that transforms the stream); this spares a call per byte.
  if (byte != TELNET_IAC) {
    to_host.push_back(static_cast<char>(byte));
    return;
  }
  to_host_ = &to_host;
  const char c = static_cast<char>(byte);
  telnet_send(telnet_, &c, 1);
  to_host_ = nullptr;
}

// Runs of data bytes between IACs go out whole; each IAC as Encode sends it.
void TelnetFilter::Encode(const uint8_t* data, size_t size, std::string& to_host) {
  while (size > 0) {
    const auto* iac = static_cast<const uint8_t*>(std::memchr(data, TELNET_IAC, size));
    const size_t run = iac == nullptr ? size : static_cast<size_t>(iac - data);
    if (telnet_ != nullptr) to_host.append(reinterpret_cast<const char*>(data), run);
    if (iac == nullptr) return;
    Encode(*iac, to_host);
    data = iac + 1;
    size -= run + 1;
  }
}

// Subnegotiations never reach libtelnet: the door takes part in none, and libtelnet
// acts on some of its own accord (after SB COMPRESS2 it would inflate the rest of the
// caller's stream, so every later key were lost). An IAC waits for the byte after it.
void TelnetFilter::Frame(const uint8_t* data, size_t size, std::string& forward) {
  forward.reserve(size + 1);
  for (size_t i = 0; i < size; ++i) {
    const uint8_t byte = data[i];
    switch (frame_) {
      case FrameState::Data:
        if (byte == TELNET_IAC) {
          frame_ = FrameState::Command;
        } else {
          forward.push_back(static_cast<char>(byte));
        }
        break;
      case FrameState::Command:
        CommandByte(byte, forward);
        break;
      case FrameState::Option:
        frame_ = FrameState::Data;
        forward.push_back(static_cast<char>(byte));
        break;
      case FrameState::Sub:
        if (byte == TELNET_IAC) frame_ = FrameState::SubCommand;
        break;
      case FrameState::SubCommand:
        if (byte == TELNET_SE) {
          frame_ = FrameState::Data;
        } else if (byte == TELNET_IAC) {
          frame_ = FrameState::Sub;  // an escaped IAC inside the subnegotiation
        } else {
          CommandByte(byte, forward);  // a command ends an unterminated one, as in libtelnet
        }
        break;
    }
  }
}

void TelnetFilter::CommandByte(uint8_t byte, std::string& forward) {
  if (byte == TELNET_SB) {
    frame_ = FrameState::Sub;
    return;
  }
  const bool negotiation = byte == TELNET_WILL || byte == TELNET_WONT || byte == TELNET_DO || byte == TELNET_DONT;
  frame_ = negotiation ? FrameState::Option : FrameState::Data;
  forward.push_back(static_cast<char>(TELNET_IAC));
  forward.push_back(static_cast<char>(byte));
}

void TelnetFilter::AcceptData(const char* data, size_t size) {
  if (to_uart_ == nullptr) return;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t byte = static_cast<uint8_t>(data[i]);
    switch (line_end_) {
      case LineEndState::AfterCr:
        line_end_ = LineEndState::Normal;
        if (byte == kLf || byte == kNul) break;
        [[fallthrough]];
      case LineEndState::Normal:
        to_uart_->push_back(static_cast<char>(byte));
        if (byte == kCr) line_end_ = LineEndState::AfterCr;
        break;
    }
  }
}

void TelnetFilter::OnEvent(telnet_t*, telnet_event_t* event, void* user_data) {
  auto* self = static_cast<TelnetFilter*>(user_data);
  switch (event->type) {
    case TELNET_EV_DATA:
      self->AcceptData(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      if (self->to_host_ != nullptr) self->to_host_->append(event->data.buffer, event->data.size);
      break;
    default:
      // Negotiations are answered by libtelnet itself; commands, subnegotiations,
      // warnings and protocol errors carry nothing for the door.
      break;
  }
}

}  // namespace host::lines
