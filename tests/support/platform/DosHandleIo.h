// Reads and writes at an offset through a DOS file handle, as record I/O does it: a
// seek, then the transfer. Each gives the first DOS error, or kErrNone.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos/DosFile.h"

namespace testing_support {

// out holds the bytes that were read.
inline uint16_t ReadAt(uint16_t handle, uint32_t offset, uint16_t count, std::string& out) {
  namespace dos = platform::dos;
  uint32_t position = 0;
  if (const uint16_t error = dos::DosSeek(handle, static_cast<int32_t>(offset), dos::SeekOrigin::kBegin, position)) {
    return error;
  }
  out.assign(count, '\0');
  uint16_t got = 0;
  const uint16_t error = dos::DosRead(handle, out.data(), count, got);
  out.resize(got);
  return error;
}

inline uint16_t ReadAt(uint16_t handle, uint32_t offset, uint16_t count) {
  std::string ignored;
  return ReadAt(handle, offset, count, ignored);
}

inline uint16_t WriteAt(uint16_t handle, uint32_t offset, const std::string& bytes) {
  namespace dos = platform::dos;
  uint32_t position = 0;
  if (const uint16_t error = dos::DosSeek(handle, static_cast<int32_t>(offset), dos::SeekOrigin::kBegin, position)) {
    return error;
  }
  uint16_t put = 0;
  return dos::DosWrite(handle, bytes.data(), static_cast<uint16_t>(bytes.size()), put);
}

}  // namespace testing_support
