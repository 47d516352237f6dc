// PCBOARD.SYS with USERS: two files of fixed-size records, checked for length, read
// only after both are found, and applied to the session only when both records read.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "doorkit/DoorInit.h"
#include "doorkit/DropFiles.h"
#include "doorkit/Session.h"
#include "support/doorkit/DropScratch.h"

namespace {

using testing_support::DropScratch;
using testing_support::ReaderOutcome;
using testing_support::RunDropReader;

// The fields of the first PCBOARD.SYS record that the kit reads; the other bytes are
// filled with a character no field test looks for.
struct PcboardFields {
  // Only the character '1' means yes; 'Y' does not, although the graphics byte right after it uses
  // 'Y'.
  char error_correcting = '1';
  char graphics = 'Y';
  std::string speed = " 2400";  // 5 characters
  // Counts USERS records from 1, so record n begins at byte (n - 1) * 400. It is signed, and 0 or
  // a negative value leads to a reading error for USERS.
  int16_t user_record = 1;
  std::string name = "JOHN SMITH";  // padded with blanks to 25
  int16_t minutes_left = 40;
  uint8_t node = 3;
  // The port is this byte minus 48, with no check that it is a digit: '1' gives 1 and a blank
  // gives 32 - 48 = -16.
  char port_digit = '1';
};

// Stores the low byte first. The value is made unsigned before the shift so that negative numbers
// split cleanly: -5 becomes 0xFFFB, stored as FB FF.
void PutInt16(std::string& bytes, std::size_t offset, int16_t value) {
  const auto word = static_cast<uint16_t>(value);
  bytes[offset] = static_cast<char>(word & 0xFF);
  bytes[offset + 1] = static_cast<char>(word >> 8);
}

// Pads with blanks or cuts so that exactly width bytes are replaced. The record's length and the
// fields behind this one therefore stay put, whatever the length of the text.
void PutText(std::string& bytes, std::size_t offset, std::size_t width, const std::string& text) {
  std::string field = text;
  field.resize(width, ' ');
  bytes.replace(offset, width, field);
}

// One record of 128 bytes, the least the reader accepts. Some fields touch: speed takes bytes 18
// to 22 and the user record 23 and 24; the name ends at 108, followed by minutes at 109 and the
// node at 111. A reader that is off by one picks up a neighbour or a '#'.
std::string PcboardSys(const PcboardFields& f) {
  std::string bytes(128, '#');
  bytes[10] = f.error_correcting;
  bytes[11] = f.graphics;
  PutText(bytes, 18, 5, f.speed);
  PutInt16(bytes, 23, f.user_record);
  PutText(bytes, 84, 25, f.name);
  PutInt16(bytes, 109, f.minutes_left);
  bytes[111] = static_cast<char>(f.node);
  bytes[125] = f.port_digit;
  return bytes;
}

struct UsersFields {
  std::string city;
  std::string phone;
  // Unsigned, so levels up to 255 have to reach the wider session field without turning negative.
  uint8_t security = 0;
};

// One USERS record of 400 bytes. City takes bytes 25 to 48, phone 61 to 73 and security 107; the
// '#' around them would show up in a field read too wide.
std::string UsersRecord(const UsersFields& f) {
  std::string bytes(400, '#');
  PutText(bytes, 25, 24, f.city);
  PutText(bytes, 61, 13, f.phone);
  bytes[107] = static_cast<char>(f.security);
  return bytes;
}

// Three callers in USERS; record 2 (counted from 1) is the usual caller.
std::string UsersFile() {
  // City, phone and security differ in each record, so reading the wrong one shows at once. The
  // file is 1200 bytes: records at 0, 400 and 800.
  return UsersRecord({"FIRST CITY", "111-111-1111", 10}) + UsersRecord({"SPRINGFIELD, IL", "217-555-0101", 50}) +
         UsersRecord({"THIRD CITY", "333-333-3333", 255});
}

// Points at record 2 instead of the default 1, so a reader that always took the start of USERS, or
// counted from 0, would give the wrong city.
PcboardFields Caller() {
  PcboardFields f;
  f.user_record = 2;
  return f;
}

std::string Message(const std::string& text) { return std::string(1, static_cast<char>(254)) + text; }

// The ASSERT returns from this helper only; the calling test goes on with its next statement even
// when the exit code is wrong.
void ExpectMessage(const ReaderOutcome& outcome, const std::string& text) {
  ASSERT_EQ(outcome.exit_code, 0) << outcome.screen;
  EXPECT_NE(outcome.screen.find(Message(text)), std::string::npos) << outcome.screen;
}

// A failed read leaves every field at its start value.
void ExpectSessionUntouched() {
  // Compares with a newly built record instead of fixed values, so a changed default needs no
  // change here.
  const doorkit::SessionRecord fresh;
  EXPECT_EQ(doorkit::Session.UserName, fresh.UserName);
  EXPECT_EQ(doorkit::Session.UserAlias, fresh.UserAlias);
  EXPECT_EQ(doorkit::Session.UserCity, fresh.UserCity);
  EXPECT_EQ(doorkit::Session.UserPhone, fresh.UserPhone);
  EXPECT_EQ(doorkit::Session.ComPort, fresh.ComPort);
  EXPECT_EQ(doorkit::Session.BaudRate, fresh.BaudRate);
  EXPECT_EQ(doorkit::Session.NodeNumber, fresh.NodeNumber);
  EXPECT_EQ(doorkit::Session.SecurityLevel, fresh.SecurityLevel);
  EXPECT_EQ(doorkit::Session.TimeLimit, fresh.TimeLimit);
  EXPECT_EQ(doorkit::Session.AnsiOn, fresh.AnsiOn);
  EXPECT_EQ(doorkit::Session.ErrorCorrecting, fresh.ErrorCorrecting);
}

TEST(DropPcboard, BothRecordsFillTheSession) {
  DropScratch scratch;
  scratch.WriteBytes("PCBOARD.SYS", PcboardSys(Caller()));
  scratch.WriteBytes("USERS", UsersFile());
  const ReaderOutcome outcome = RunDropReader(doorkit::ReadPcboardSys, scratch.DropPath());
  // Tests whether a code is present, not its value, so a program end with code 0 fails here as
  // well.
  ASSERT_FALSE(outcome.exit_code) << outcome.screen;
  EXPECT_EQ(doorkit::Session.UserName, "JOHN SMITH");
  EXPECT_EQ(doorkit::Session.UserAlias, "JOHN SMITH");
  EXPECT_EQ(doorkit::Session.UserCity, "SPRINGFIELD, IL");
  EXPECT_EQ(doorkit::Session.UserPhone, "217-555-0101");
  EXPECT_EQ(doorkit::Session.ComPort, 1);
  EXPECT_EQ(doorkit::Session.BaudRate, 2400);
  EXPECT_EQ(doorkit::Session.NodeNumber, 3);
  EXPECT_EQ(doorkit::Session.SecurityLevel, 50);
  EXPECT_EQ(doorkit::Session.TimeLimit, 40);
  EXPECT_TRUE(doorkit::Session.AnsiOn);
  EXPECT_TRUE(doorkit::Session.ErrorCorrecting);
}

// Each row changes one field of the usual caller and checks its conversion. Speed text that is no
// number, such as "Local" or digits broken by a NUL, gives 0 and no message, whereas the
// line-oriented readers that parse such a line as a number stop with an error.
TEST(DropPcboard, FieldConversions) {
  const struct {
    const char* label;
    // Applied to the fields before the record is built, so the change passes through the same
    // padding and byte order as the normal values.
    void (*change)(PcboardFields&);
    void (*check)();
  } cases[] = {
      {"speed Local", [](PcboardFields& f) { f.speed = "Local"; },
       [] { EXPECT_EQ(doorkit::Session.BaudRate, 0); }},
      {"speed with a trailing blank", [](PcboardFields& f) { f.speed = "2400 "; },
       [] { EXPECT_EQ(doorkit::Session.BaudRate, 2400); }},
      {"speed of five digits", [](PcboardFields& f) { f.speed = "14400"; },
       [] { EXPECT_EQ(doorkit::Session.BaudRate, 14400); }},
      {"speed with a NUL", [](PcboardFields& f) { f.speed = std::string("24\0 0", 5); },
       [] { EXPECT_EQ(doorkit::Session.BaudRate, 0); }},
      {"name with leading blanks", [](PcboardFields& f) { f.name = "   JOHN SMITH"; },
       [] {
         // Blanks are taken off the front as well as the end, and the alias is set from the
         // trimmed name.
         EXPECT_EQ(doorkit::Session.UserName, "JOHN SMITH");
         EXPECT_EQ(doorkit::Session.UserAlias, "JOHN SMITH");
       }},
      {"name filling the field", [](PcboardFields& f) { f.name = std::string(25, 'Z'); },
       [] { EXPECT_EQ(doorkit::Session.UserName, std::string(25, 'Z')); }},
      {"port 0", [](PcboardFields& f) { f.port_digit = '0'; },
       [] { EXPECT_EQ(doorkit::Session.ComPort, 0); }},
      {"port blank opens nothing", [](PcboardFields& f) { f.port_digit = ' '; },
       [] { EXPECT_EQ(doorkit::Session.ComPort, -16); }},
      {"port byte high", [](PcboardFields& f) { f.port_digit = static_cast<char>(0xFF); },
       [] { EXPECT_EQ(doorkit::Session.ComPort, 255 - 48); }},
      {"error correction other than 1", [](PcboardFields& f) { f.error_correcting = 'Y'; },
       [] { EXPECT_FALSE(doorkit::Session.ErrorCorrecting); }},
      {"graphics in lower case", [](PcboardFields& f) { f.graphics = 'y'; },
       [] { EXPECT_FALSE(doorkit::Session.AnsiOn); }},
      {"node byte is unsigned", [](PcboardFields& f) { f.node = 200; },
       [] { EXPECT_EQ(doorkit::Session.NodeNumber, 200); }},
      {"minutes are signed 16-bit", [](PcboardFields& f) { f.minutes_left = -5; },
       [] { EXPECT_EQ(doorkit::Session.TimeLimit, -5); }},
      {"first USERS record", [](PcboardFields& f) { f.user_record = 1; },
       [] {
         EXPECT_EQ(doorkit::Session.UserCity, "FIRST CITY");
         EXPECT_EQ(doorkit::Session.SecurityLevel, 10);
       }},
      {"last USERS record, security byte unsigned", [](PcboardFields& f) { f.user_record = 3; },
       [] {
         EXPECT_EQ(doorkit::Session.UserPhone, "333-333-3333");
         // A signed byte would give -1 here.
         EXPECT_EQ(doorkit::Session.SecurityLevel, 255);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    DropScratch scratch;
    PcboardFields fields = Caller();
    c.change(fields);
    scratch.WriteBytes("PCBOARD.SYS", PcboardSys(fields));
    scratch.WriteBytes("USERS", UsersFile());
    const ReaderOutcome outcome = RunDropReader(doorkit::ReadPcboardSys, scratch.DropPath());
    ASSERT_FALSE(outcome.exit_code) << outcome.screen;
    c.check();
  }
}

TEST(DropPcboard, CharacterFieldsKeepEveryByteButBlanks) {
  DropScratch scratch;
  // The default fields point at record 1, which suits the one-record USERS file written next.
  scratch.WriteBytes("PCBOARD.SYS", PcboardSys({}));
  // The explicit length 7 keeps the NUL and the tab, which a plain literal would lose from the NUL
  // on. PutText then pads the field to 24 with blanks.
  scratch.WriteBytes("USERS", UsersRecord({std::string(" CITY\0\t", 7), "", 1}));
  const ReaderOutcome outcome = RunDropReader(doorkit::ReadPcboardSys, scratch.DropPath());
  ASSERT_FALSE(outcome.exit_code) << outcome.screen;
  // One leading blank and the padding are gone, leaving 6 characters. Only blanks are trimmed, so
  // the tab at the end stays, and the NUL does not end the text.
  EXPECT_EQ(doorkit::Session.UserCity, std::string("CITY\0\t", 6));
  EXPECT_EQ(doorkit::Session.UserPhone, "");
}

// The two names are looked up separately, so both are varied; the city proves that USERS was
// really read.
TEST(DropPcboard, FileNamesInAnyLetterCase) {
  for (const auto& [pcboard, users] : {std::pair{"PCBOARD.SYS", "USERS"}, std::pair{"pcboard.sys", "users"},
                                       std::pair{"PcBoard.Sys", "Users"}}) {
    DropScratch scratch;
    scratch.WriteBytes(pcboard, PcboardSys(Caller()));
    scratch.WriteBytes(users, UsersFile());
    const ReaderOutcome outcome = RunDropReader(doorkit::ReadPcboardSys, scratch.DropPath());
    EXPECT_FALSE(outcome.exit_code) << pcboard << "\n" << outcome.screen;
    EXPECT_EQ(doorkit::Session.UserCity, "SPRINGFIELD, IL") << pcboard;
  }
}

TEST(DropPcboard, MissingFiles) {
  {
    DropScratch scratch;  // neither file
    const ReaderOutcome outcome = RunDropReader(doorkit::ReadPcboardSys, scratch.DropPath());
    ExpectMessage(outcome, " ERROR: " + scratch.MessageDir() + "PCBOARD.SYS not found!");
  }
  {
    DropScratch scratch;  // USERS only: PCBOARD.SYS is looked for first
    scratch.WriteBytes("USERS", UsersFile());
    const ReaderOutcome outcome = RunDropReader(doorkit::ReadPcboardSys, scratch.DropPath());
    ExpectMessage(outcome, " ERROR: " + scratch.MessageDir() + "PCBOARD.SYS not found!");
  }
  {
    DropScratch scratch;
    scratch.WriteBytes("PCBOARD.SYS", PcboardSys(Caller()));
    const ReaderOutcome outcome = RunDropReader(doorkit::ReadPcboardSys, scratch.DropPath());
    ExpectMessage(outcome, " ERROR: " + scratch.MessageDir() + "USERS not found!");
    // PCBOARD.SYS is complete here, yet none of its fields may reach the session while USERS
    // cannot be found.
    ExpectSessionUntouched();
  }
}

// A file that exists but cannot supply its record gives the reading message, naming the file that
// failed. With three records, number 4 begins at byte 1200, exactly the end; number 32767 begins
// at 13106400, which 16-bit arithmetic could not hold. Record 2 needs bytes 400 to 799, so cutting
// USERS to 799 bytes leaves it one byte short.
TEST(DropPcboard, ShortOrMisnumberedRecordsGiveTheReadingMessage) {
  const std::string users_file = UsersFile();  // three records
  const struct {
    const char* label;
    std::string pcboard;
    std::string users;
    const char* failing_file;
  } cases[] = {
      {"empty PCBOARD.SYS", "", users_file, "PCBOARD.SYS"},
      {"PCBOARD.SYS one byte short", PcboardSys(Caller()).substr(0, 127), users_file, "PCBOARD.SYS"},
      {"record number 0", PcboardSys([] { PcboardFields f; f.user_record = 0; return f; }()), users_file, "USERS"},
      {"negative record number", PcboardSys([] { PcboardFields f; f.user_record = -1; return f; }()), users_file,
       "USERS"},
      {"record beyond the end", PcboardSys([] { PcboardFields f; f.user_record = 4; return f; }()), users_file,
       "USERS"},
      {"largest record number", PcboardSys([] { PcboardFields f; f.user_record = 32767; return f; }()), users_file,
       "USERS"},
      {"record partly beyond the end", PcboardSys(Caller()), users_file.substr(0, 799), "USERS"},
      {"empty USERS", PcboardSys(Caller()), "", "USERS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    DropScratch scratch;
    scratch.WriteBytes("PCBOARD.SYS", c.pcboard);
    scratch.WriteBytes("USERS", c.users);
    const ReaderOutcome outcome = RunDropReader(doorkit::ReadPcboardSys, scratch.DropPath());
    ExpectMessage(outcome, " ERROR reading from file: " + scratch.MessageDir() + c.failing_file + "!");
    // In the USERS cases PCBOARD.SYS has already been read in full, so this shows that its values
    // are held back until the second record is in.
    ExpectSessionUntouched();
  }
}

// Extra data is no error. USERS becomes 1214 bytes, no multiple of 400, so the length check must
// ask only whether the wanted record fits and not whether the file divides evenly into records.
TEST(DropPcboard, LongerFilesReadOnlyTheRecordsNeeded) {
  DropScratch scratch;
  scratch.WriteBytes("PCBOARD.SYS", PcboardSys(Caller()) + std::string(1000, '\xFF'));
  scratch.WriteBytes("USERS", UsersFile() + "partial record");
  const ReaderOutcome outcome = RunDropReader(doorkit::ReadPcboardSys, scratch.DropPath());
  ASSERT_FALSE(outcome.exit_code) << outcome.screen;
  EXPECT_EQ(doorkit::Session.SecurityLevel, 50);
  EXPECT_EQ(doorkit::Session.UserName, "JOHN SMITH");
}

}  // namespace
