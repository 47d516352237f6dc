// A protocol filter between a host byte stream and the UART: what arrives is decoded
// into data for the UART and replies for the host; what the UART sends is encoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace host::lines {

class ByteFilter {
 public:
  virtual ~ByteFilter() = default;
  // What the line says first when it opens (telnet's option offers).
  virtual void Start(std::string& to_host) { (void)to_host; }
  virtual void Decode(const uint8_t* data, size_t size, std::string& to_uart,
                      std::string& to_host) = 0;
  virtual void Encode(uint8_t byte, std::string& to_host) = 0;
  // The same for a run of bytes, as Encode of each in order would give.
  virtual void Encode(const uint8_t* data, size_t size, std::string& to_host) {
    for (size_t i = 0; i < size; ++i) Encode(data[i], to_host);
  }
};

// Bytes pass unchanged both ways (serial devices, stdio).
class PassThroughFilter : public ByteFilter {
 public:
  void Decode(const uint8_t* data, size_t size, std::string& to_uart, std::string&) override {
    to_uart.append(reinterpret_cast<const char*>(data), size);
  }
  void Encode(uint8_t byte, std::string& to_host) override {
    to_host.push_back(static_cast<char>(byte));
  }
  void Encode(const uint8_t* data, size_t size, std::string& to_host) override {
    to_host.append(reinterpret_cast<const char*>(data), size);
  }
};

}  // namespace host::lines
