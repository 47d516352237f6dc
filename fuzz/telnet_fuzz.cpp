// The telnet decoder between the caller's socket and the UART. The same bytes give the
// same data and replies whether they arrive at once or in pieces (the first input byte
// sets the piece size); data never grows; and whatever a peer sends escaped with
// Encode arrives intact but for the line-end rule (after a CR, one LF or NUL is dropped).
#include "fuzz/FuzzSupport.h"
#include "host/lines/TelnetFilter.h"

using host::lines::TelnetFilter;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const size_t piece = 1 + data[0] % 64;
  std::string whole_uart, whole_host, split_uart, split_host;
  TelnetFilter whole, split;
  whole.Decode(data + 1, size - 1, whole_uart, whole_host);
  for (size_t at = 1; at < size; at += piece) {
    split.Decode(data + at, std::min(piece, size - at), split_uart, split_host);
  }
  FUZZ_CHECK(whole_uart == split_uart && whole_host == split_host);
  FUZZ_CHECK(whole_uart.size() <= size - 1);

  std::string wire, uart, replies, expected;
  TelnetFilter peer, door;
  for (size_t i = 1; i < size; ++i) peer.Encode(data[i], wire);
  door.Decode(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), uart, replies);
  bool after_cr = false;
  for (size_t i = 1; i < size; ++i) {
    const bool dropped = after_cr && (data[i] == '\n' || data[i] == 0);
    after_cr = !dropped && data[i] == '\r';
    if (!dropped) expected.push_back(static_cast<char>(data[i]));
  }
  FUZZ_CHECK(uart == expected);
  return 0;
}
