// The local text screen: 80 x 25 cells of character byte and attribute byte, laid out
// as PC screen memory (4000 bytes). It is the single source of truth of what the sysop
// sees; the presenter only copies it to a terminal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::screen {

constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;
constexpr std::size_t kScreenBytes = kScreenCols * kScreenRows * 2;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
};

class ScreenBuffer {
 public:
  ScreenBuffer() { Fill(' ', 0x07); }

  // Columns and rows are 1-based absolute screen positions, as the PC counts them.
  Cell& At(int col, int row) { Touch(); return cells_[Index(col, row)]; }
  const Cell& At(int col, int row) const { return cells_[Index(col, row)]; }

  void Fill(uint8_t ch, uint8_t attr) {
    for (Cell& cell : cells_) cell = Cell{ch, attr};
    Touch();
  }

  // Raw screen memory: character, attribute, character, attribute ... row by row.
  uint8_t* Bytes() { Touch(); return reinterpret_cast<uint8_t*>(cells_.data()); }
  const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(cells_.data()); }

  // The characters of one row (1-based), for tests and diagnostics.
  std::string RowText(int row) const {
    std::string text;
    for (int col = 1; col <= kScreenCols; ++col) text.push_back(static_cast<char>(At(col, row).ch));
    return text;
  }

  // Increases on every change, so a presenter redraws only when something changed.
  uint64_t Generation() const { return generation_; }
  void Touch() { ++generation_; }

 private:
  static std::size_t Index(int col, int row) {
    return static_cast<std::size_t>((row - 1) * kScreenCols + (col - 1));
  }

  std::array<Cell, kScreenCols * kScreenRows> cells_{};
  uint64_t generation_ = 0;
};
static_assert(sizeof(Cell) == 2, "a cell is two bytes of screen memory");

// The process's local screen.
ScreenBuffer& LocalScreen();

}  // namespace platform::screen
