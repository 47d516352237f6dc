// Bank records for tests, built and read through the bank file's own codec.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/BankRecord.h"

namespace testing_support {

// A record as stored; filler goes into the bytes after the name, which the record
// format leaves unspecified (0 is what the door writes).
inline formats::RawBankRecord RawRecord(std::string_view name, int16_t host_word, int16_t time_stored,
                                        uint8_t filler = 0) {
  formats::RawBankRecord raw = formats::EncodeBankRecord({std::string(name), host_word, time_stored});
  std::fill(raw.begin() + 1 + raw[0], raw.begin() + formats::kNameFieldSize, filler);
  return raw;
}

inline std::string RecordString(std::string_view name, int16_t host_word, int16_t time_stored, uint8_t filler = 0) {
  const formats::RawBankRecord raw = RawRecord(name, host_word, time_stored, filler);
  return std::string(raw.begin(), raw.end());
}

inline std::vector<uint8_t> RecordBytes(std::string_view name, int16_t host_word, int16_t time_stored,
                                        uint8_t filler = 0) {
  const formats::RawBankRecord raw = RawRecord(name, host_word, time_stored, filler);
  return std::vector<uint8_t>(raw.begin(), raw.end());
}

// The record's bytes with TimeStored replaced, as a rewrite that changes only it.
inline std::vector<uint8_t> WithTimeStored(const std::vector<uint8_t>& record, int16_t time_stored) {
  formats::RawBankRecord raw{};
  std::copy_n(record.begin(), raw.size(), raw.begin());
  formats::EncodeTimeStored(raw, time_stored);
  return std::vector<uint8_t>(raw.begin(), raw.end());
}

// Record index of a bank file's bytes, decoded; the bytes must hold it whole.
template <typename Bytes>
formats::BankRecord RecordAt(const Bytes& file, size_t index) {
  formats::RawBankRecord raw{};
  const size_t at = index * formats::kBankRecordSize;
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(file.at(at + i));
  return formats::DecodeBankRecord(raw);
}

}  // namespace testing_support
