// The caller's key filter (escape sequences taken whole). The same bytes give the same
// keys whether they come at once or in pieces with pauses shorter than a lone ESC's
// time (the first input byte sets the piece size); keys never outnumber the bytes;
// bytes without an ESC pass as they are; once a lone ESC's time has passed no sequence
// is left open.
#include <string>

#include "doorkit/CallerKeys.h"
#include "fuzz/FuzzSupport.h"

namespace {

std::string Filter(const uint8_t* data, size_t size, size_t piece, uint16_t pause) {
  doorkit::CallerKeyFilter filter;
  std::string keys;
  uint16_t now = 0;
  for (size_t at = 0; at < size; at += piece) {
    for (size_t i = at; i < std::min(at + piece, size); ++i) filter.Take(data[i], now, keys);
    now = static_cast<uint16_t>(now + pause);
    filter.Tick(now, keys);
  }
  filter.Tick(static_cast<uint16_t>(now + doorkit::kLoneEscTicks), keys);
  FUZZ_CHECK(filter.State() == doorkit::CallerKeyState::kGround);
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const size_t piece = 1 + data[0] % 16;
  const uint16_t pause = static_cast<uint16_t>(data[0] / 16 % doorkit::kLoneEscTicks);
  const std::string whole = Filter(data + 1, size - 1, size, 0);
  FUZZ_CHECK(Filter(data + 1, size - 1, piece, pause) == whole);
  FUZZ_CHECK(whole.size() <= size - 1);
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (bytes.find('\x1B') == std::string::npos) FUZZ_CHECK(whole == bytes);
  return 0;
}
