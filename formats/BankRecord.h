// The bank file's record: the 260-byte layout of minvault.dat, its codec and the
// rule by which a stored name belongs to a caller. Shared by the door, the editor,
// the bank checker and the tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace formats {

constexpr int kBankRecordSize = 260;
constexpr int kNameFieldSize = 256;  // length byte and up to 255 characters
constexpr int kHostWordOffset = 256;
constexpr int kTimeStoredOffset = 258;
constexpr std::string_view kBankFileName = "minvault.dat";

using RawBankRecord = std::array<uint8_t, kBankRecordSize>;
// Batches of records are read straight into arrays of them.
static_assert(sizeof(RawBankRecord) == kBankRecordSize);

// One record: Name as a length-prefixed string at offset 0, HostWord at 256 and
// TimeStored at 258, both 16-bit signed little-endian. HostWord is carried, never
// interpreted: it is copied from the node time file when a record is created.
struct BankRecord {
  std::string Name;
  int16_t HostWord = 0;
  int16_t TimeStored = 0;
};

BankRecord DecodeBankRecord(const RawBankRecord& raw);
// The bytes after the name are written as zeros; a name longer than 255 is cut.
RawBankRecord EncodeBankRecord(const BankRecord& record);
// Puts TimeStored into a raw record; every other byte stays as it is.
void EncodeTimeStored(RawBankRecord& raw, int16_t time_stored);

// A stored name belongs to a caller whose upper-cased name is account_name when the
// stored name, upper-cased, equals it exactly (blanks and length included).
bool NameBelongsTo(std::string_view stored, std::string_view account_name);
// The same rule on a raw record, without building the record (for searches).
bool RawNameBelongsTo(const RawBankRecord& raw, std::string_view account_name);

}  // namespace formats
