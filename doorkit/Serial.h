// The serial port driver: interrupt-driven receive into a 1024-byte ring, polled send
// with CTS and XON/XOFF flow control, carrier detect. It programs the UART registers
// of the PC model; which host line stands behind a port is the platform's concern.
#pragma once

#include <cstdint>
#include <string_view>

void ComOpen(int16_t port);
void ComClose();
void ComSetParams(int32_t speed, int16_t data_bits, int16_t parity, int16_t stop_bits);
void ComSetBaud(int32_t speed);
void ComSetLine(int16_t data_bits, int16_t parity, int16_t stop_bits);
void ComSetFifo(int16_t trigger_level);
bool ComCharReady();
uint8_t ComReadChar();
void ComSendChar(uint8_t byte);
void ComSendString(std::string_view text);
bool CarrierPresent();
// True from a successful ComOpen to ComClose.
bool ComPortOpen();

// The interrupt handler ComOpen installs on the port's vector.
void ComReceiveInterrupt();

// Bytes received while the ring was full (1023 unread bytes); each was dropped.
uint32_t ComRingOverruns();
