// Throughput of the local ANSI interpreter: a generated screen file of a few megabytes
// (colour changes, cursor moves, clears and text) written through LocalWrite. Next to
// it, the same bytes stored straight into the working window's cells with no
// interpretation at all, the floor any interpreter stands on.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "doorkit/Output.h"
#include "platform/screen/TextWindow.h"
#include "platform/screen/ScreenBuffer.h"

namespace {

// A deterministic mix like real ANSI art: mostly text and colour, some moves and clears.
std::string GenerateAnsiScreens(std::size_t bytes) {
  std::string out;
  out.reserve(bytes + 64);
  uint32_t state = 12345;
  const auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7FFF;
  };
  while (out.size() < bytes) {
    switch (next() % 16) {
      case 0: case 1: case 2: case 3:
        out += doorkit::AnsiColorSequence(static_cast<uint16_t>(next() & 0xFF));
        break;
      case 4:
        out += "\x1b[" + std::to_string(next() % 23 + 1) + ";" + std::to_string(next() % 80 + 1) + "H";
        break;
      case 5:
        out += "\x1b[" + std::to_string(next() % 5 + 1) + "ABCD"[next() % 4];
        break;
      case 6:
        out += (next() % 8 == 0) ? "\x1b[2J" : "\x1b[K";
        break;
      case 7:
        out += "\r\n";
        break;
      case 8:
        out += "\x1b[s\x1b[1;33;44m\xc9\xcd\xcd\xcd\xbb\x1b[u";
        break;
      default: {
        const uint32_t length = next() % 40 + 1;
        for (uint32_t i = 0; i < length; ++i) {
          const uint32_t r = next() % 100;
          out.push_back(r < 80 ? static_cast<char>('a' + r % 26) : static_cast<char>(0xB0 + r % 48));
        }
        break;
      }
    }
  }
  return out;
}

void BM_LocalWriteAnsiScreens(benchmark::State& state) {
  const std::string screens = GenerateAnsiScreens(4 * 1024 * 1024);
  platform::screen::Crt().SetBeepHandler(nullptr);
  platform::screen::Crt().Window(1, 1, 80, 23);
  doorkit::ResetLocalInterpreter();
  for (auto _ : state) {
    doorkit::LocalWrite(screens);
    benchmark::DoNotOptimize(platform::screen::LocalScreen().Generation());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(screens.size()));
}
BENCHMARK(BM_LocalWriteAnsiScreens)->Unit(benchmark::kMillisecond);

void BM_PlainCopyIntoScreenBuffer(benchmark::State& state) {
  const std::string screens = GenerateAnsiScreens(4 * 1024 * 1024);
  constexpr std::size_t kWindowCells = 80 * 23;
  for (auto _ : state) {
    uint8_t* cells = platform::screen::LocalScreen().Bytes();
    std::size_t cell = 0;
    for (const char byte : screens) {
      cells[cell * 2] = static_cast<uint8_t>(byte);
      cells[cell * 2 + 1] = 0x07;
      if (++cell == kWindowCells) cell = 0;
    }
    benchmark::DoNotOptimize(cells);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(screens.size()));
}
BENCHMARK(BM_PlainCopyIntoScreenBuffer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
