// Direct screen writes: rectangles copied between screen memory and a buffer.
#pragma once

#include <cstdint>

namespace doorkit {

// Absolute 1-based corners; the buffer holds (x2-x1+1)*(y2-y1+1) character/attribute pairs.
void ReadScreenBlock(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* buffer);
void WriteScreenBlock(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const uint8_t* buffer);

}  // namespace doorkit
