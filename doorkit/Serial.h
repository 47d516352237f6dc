// The serial port driver: interrupt-driven receive into a 1024-byte ring, polled send
// with CTS and XON/XOFF flow control, carrier detect. It programs the UART registers
// of the PC model; which host line stands behind a port is the platform's concern.
#pragma once

#include <cstdint>
#include <string_view>

namespace doorkit {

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

// Asked on every pass of a send wait (no CTS, a caller's XOFF, a full transmitter), so
// a caller who holds the line cannot hold off the rest of the door: the kit's
// supervisor, which may end the program. stall_begins is true on the first pass since
// a byte last went out. Returns false to give up the byte. Once the program was told
// to end (SIGTERM, SIGHUP), a byte that would wait is given up at once.
using ComSendWaitCheck = bool (*)(bool stall_begins);
void ComSetSendWaitCheck(ComSendWaitCheck check);

// Bytes received while the ring was full (1023 unread bytes); each was dropped.
uint32_t ComRingOverruns();

}  // namespace doorkit
