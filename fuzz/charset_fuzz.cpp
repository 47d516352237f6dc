// The caller's UTF-8 line: the door's cp437 output always goes out as well-formed
// UTF-8, and its text glyphs (20h-FFh but DEL) come back through the key folding as
// the same bytes; a caller's UTF-8 keys fold to one byte per character, never into a
// control the caller did not type, and alike whether they arrive whole or in pieces.
#include <algorithm>
#include <memory>

#include "fuzz/FuzzSupport.h"
#include "host/lines/Charset.h"
#include "host/lines/TelnetFilter.h"

namespace lines = host::lines;

namespace {

// The code points of well-formed UTF-8 (nullopt for anything else).
std::optional<size_t> Utf8CodePoints(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    const auto at = [&](size_t k) { return i + k < text.size() ? uint8_t(text[i + k]) : 0; };
    const uint8_t lead = at(0);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0) return std::nullopt;
    const uint8_t low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const uint8_t high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (length > 1 && (at(1) < low || at(1) > high)) return std::nullopt;
    for (size_t k = 2; k < length; ++k) {
      if (at(k) < 0x80 || at(k) > 0xBF) return std::nullopt;
    }
    i += length;
  }
  return count;
}

bool IsControl(char c) { return uint8_t(c) < 0x20 || uint8_t(c) == 0x7F; }

std::string DecodeKeys(std::unique_ptr<lines::ByteFilter> inner, std::string_view keys, size_t piece) {
  lines::CharsetFilter filter(std::move(inner));
  std::string to_uart, to_host;
  for (size_t at = 0; at < keys.size(); at += piece) {
    const std::string_view part = keys.substr(at, piece);
    filter.Decode(reinterpret_cast<const uint8_t*>(part.data()), part.size(), to_uart, to_host);
  }
  return to_uart;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const std::string_view text = fuzz::AsText(data + 1, size - 1);

  std::string utf8;
  lines::Cp437ToUtf8Encoder encoder;
  for (const char c : text) encoder.Encode(uint8_t(c), utf8);
  FUZZ_CHECK(Utf8CodePoints(utf8).has_value());

  std::string glyphs(text), folded;
  std::replace_if(glyphs.begin(), glyphs.end(), IsControl, '.');
  std::string glyphs_utf8;
  lines::Cp437ToUtf8Encoder glyph_encoder;
  for (const char c : glyphs) glyph_encoder.Encode(uint8_t(c), glyphs_utf8);
  lines::Utf8ToCp437Decoder glyph_decoder;
  for (const char c : glyphs_utf8) glyph_decoder.Decode(uint8_t(c), folded);
  FUZZ_CHECK(folded == glyphs);

  const std::string keys = DecodeKeys(std::make_unique<lines::PassThroughFilter>(), text, text.size() + 1);
  FUZZ_CHECK(keys.size() <= text.size());
  for (const char control : std::string_view("\x00\x01\x08\x0d\x1b\x7f", 6)) {
    FUZZ_CHECK(std::count(keys.begin(), keys.end(), control) == std::count(text.begin(), text.end(), control));
  }
  if (const std::optional<size_t> code_points = Utf8CodePoints(text)) FUZZ_CHECK(keys.size() == *code_points);
  const size_t piece = 1 + data[0] % 8;
  FUZZ_CHECK(DecodeKeys(std::make_unique<lines::PassThroughFilter>(), text, piece) == keys);
  FUZZ_CHECK(DecodeKeys(std::make_unique<lines::TelnetFilter>(), text, piece) ==
             DecodeKeys(std::make_unique<lines::TelnetFilter>(), text, text.size() + 1));
  return 0;
}
