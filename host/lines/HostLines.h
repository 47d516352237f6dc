// The host lines the registry can open, each connected to its UART and speaking the
// caller's character set. Each returns nullptr and an error text when the line cannot
// be opened.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <termios.h>

#include "host/lines/Charset.h"
#include "platform/pc/Uart.h"

namespace host::lines {

std::unique_ptr<platform::pc::UartLine> OpenDeviceLine(const std::string& path, platform::pc::Uart& uart,
                                                       std::string& error, Charset charset = Charset::Cp437);
// A serial device the program inherited open as descriptor fd (the line owns it).
std::unique_ptr<platform::pc::UartLine> OpenDeviceFdLine(int fd, platform::pc::Uart& uart, std::string& error,
                                                         Charset charset = Charset::Cp437);
std::unique_ptr<platform::pc::UartLine> OpenSocketLine(int fd, platform::pc::Uart& uart, std::string& error,
                                                       Charset charset = Charset::Cp437);
std::unique_ptr<platform::pc::UartLine> OpenListenLine(const std::string& address, uint16_t tcp_port,
                                                       platform::pc::Uart& uart, std::string& error,
                                                       Charset charset = Charset::Cp437);
std::unique_ptr<platform::pc::UartLine> OpenConnectLine(const std::string& host, uint16_t tcp_port,
                                                        platform::pc::Uart& uart, std::string& error,
                                                        Charset charset = Charset::Cp437);
std::unique_ptr<platform::pc::UartLine> OpenStdioLine(platform::pc::Uart& uart, std::string& error,
                                                      Charset charset = Charset::Cp437);

// The speed a divisor gives the port, 115200 / divisor in bit/s; 0 for divisor 0.
uint32_t LineSpeed(uint16_t divisor);
// The line format (word length, stop bits, parity from the line control register)
// into termios settings; the speed is set apart (DeviceSpeed.h).
void ApplyLineFormat(termios& settings, uint8_t lcr);

// A port with nothing behind it: no carrier, CTS high, whatever is sent is lost.
std::unique_ptr<platform::pc::UartLine> MakeDeadLine(platform::pc::Uart& uart);

}  // namespace host::lines
