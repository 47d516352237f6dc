// The record codec: little-endian words, a length-prefixed name.
#include "formats/BankRecord.h"

#include <algorithm>

#include "platform/text/UpperCase.h"

namespace formats {
namespace {

// Converts between the 260 raw bytes and a BankRecord, and compares names in either form. Both
// number fields pass through one pair of little-endian helpers, and decoding and encoding use the
// same offsets, so the two directions must change together.
int16_t ReadLe16(const RawBankRecord& raw, int offset) {
  // Bytes 2C 01 give 0x012C, which is 300; FE FF give -2, the cast to int16_t bringing back the
  // sign.
  return static_cast<int16_t>(static_cast<uint16_t>(raw[offset] | (raw[offset + 1] << 8)));
}

void WriteLe16(RawBankRecord& raw, int offset, int16_t value) {
  const auto bits = static_cast<uint16_t>(value);
  raw[offset] = static_cast<uint8_t>(bits & 0xFF);
  raw[offset + 1] = static_cast<uint8_t>(bits >> 8);
}

}  // namespace

BankRecord DecodeBankRecord(const RawBankRecord& raw) {
  BankRecord record;
  // The length byte is at most 255, so the copy ends before HostWord at 256 whatever the record
  // holds.
  record.Name.assign(reinterpret_cast<const char*>(raw.data() + 1), raw[0]);
  record.HostWord = ReadLe16(raw, kHostWordOffset);
  record.TimeStored = ReadLe16(raw, kTimeStoredOffset);
  return record;
}

RawBankRecord EncodeBankRecord(const BankRecord& record) {
  RawBankRecord raw{};
  const size_t length = std::min<size_t>(record.Name.size(), kNameFieldSize - 1);
  raw[0] = static_cast<uint8_t>(length);
  std::copy_n(record.Name.begin(), length, raw.begin() + 1);
  WriteLe16(raw, kHostWordOffset, record.HostWord);
  WriteLe16(raw, kTimeStoredOffset, record.TimeStored);
  return raw;
}

void EncodeTimeStored(RawBankRecord& raw, int16_t time_stored) { WriteLe16(raw, kTimeStoredOffset, time_stored); }

bool NameBelongsTo(std::string_view stored, std::string_view account_name) {
  if (stored.size() != account_name.size()) return false;
  for (size_t i = 0; i < stored.size(); ++i) {
    // Only the stored side is upper-cased here: "Bob" matches "BOB", but an account_name passed as
    // "Bob" would match nothing.
    if (platform::text::UpCase(stored[i]) != account_name[i]) return false;
  }
  return true;
}

bool RawNameBelongsTo(const RawBankRecord& raw, std::string_view account_name) {
  const std::string_view stored(reinterpret_cast<const char*>(raw.data() + 1), raw[0]);
  return NameBelongsTo(stored, account_name);
}

}  // namespace formats
