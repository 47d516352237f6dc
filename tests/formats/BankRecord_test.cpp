// The record codec and the door's name rule, on raw bytes.
#include "formats/BankRecord.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Pins the 260-byte record: a length byte, 255 bytes of name padded with zeros, then two 16-bit
// words, low byte first, at 256 and 258. Records go through encoding and decoding at the limits of
// their fields, and the name rule is tried on plain and encoded names alike.
TEST(BankRecordCodec, FieldsStandAtTheirOffsetsAndComeBackAsTheyWent) {
  const formats::BankRecord cases[] = {
      {"JOHN SMITH", 0x1234, 45}, {"", -1, -32768}, {std::string(255, 'x'), -21555, 32767}};
  for (const formats::BankRecord& record : cases) {
    SCOPED_TRACE(record.Name.size());
    const formats::RawBankRecord raw = formats::EncodeBankRecord(record);
    EXPECT_EQ(raw[0], record.Name.size());
    // The cast lets negative values compare as bytes: -1 is 0xFFFF, and 0x1234 is stored as 0x34,
    // 0x12.
    EXPECT_EQ(raw[256] | (raw[257] << 8), static_cast<uint16_t>(record.HostWord));
    EXPECT_EQ(raw[258] | (raw[259] << 8), static_cast<uint16_t>(record.TimeStored));
    for (size_t i = 1 + record.Name.size(); i < 256; ++i) ASSERT_EQ(raw[i], 0) << "filler at " << i;
    const formats::BankRecord back = formats::DecodeBankRecord(raw);
    EXPECT_EQ(back.Name, record.Name);
    EXPECT_EQ(back.HostWord, record.HostWord);
    EXPECT_EQ(back.TimeStored, record.TimeStored);
  }
  // The length must stop at 255; merely keeping the low byte of 300 would give 44.
  EXPECT_EQ(formats::EncodeBankRecord({std::string(300, 'y'), 0, 0})[0], 255) << "a longer name is cut";
}

TEST(BankRecordCodec, TimeStoredAloneIsReplaced) {
  formats::RawBankRecord raw{};
  // A filler other than zero makes a stray write visible, even one that writes zeros.
  raw.fill(0xA5);
  formats::EncodeTimeStored(raw, -2);
  EXPECT_EQ(raw[258], 0xFE);
  EXPECT_EQ(raw[259], 0xFF);
  for (int i = 0; i < 258; ++i) ASSERT_EQ(raw[i], 0xA5);
}

TEST(BankNameRule, OnlyTheCaseOfLettersIsIgnored) {
  struct Case {
    const char* stored;
    const char* account;
    bool belongs;
  };
  const Case cases[] = {
      {"John Smith", "JOHN SMITH", true},  {"JOHN SMITH", "JOHN SMITH", true},
      {"John  Smith", "JOHN SMITH", false}, {"John Smith ", "JOHN SMITH", false},
      {"JOHN SMIT", "JOHN SMITH", false},  {"J\x84RG", "J\x84RG", true},
      {"j\x84rg", "J\x8ERG", false},  // only a-z change case
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(formats::NameBelongsTo(c.stored, c.account), c.belongs);
    EXPECT_EQ(formats::RawNameBelongsTo(formats::EncodeBankRecord({c.stored, 0, 0}), c.account), c.belongs);
  }
}

}  // namespace
