// PCBOARD.SYS with USERS, the drop files of BBS type PCB: two files of fixed-size
// records. Both records are read whole, with their lengths checked, before any field
// of the session is set; character fields are blank-trimmed.
#include <array>
#include <cstdint>
#include <string>

#include "doorkit/DoorInit.h"
#include "doorkit/DropCommon.h"
#include "doorkit/DropFiles.h"
#include "doorkit/Session.h"
#include "platform/dos/DosFile.h"

namespace doorkit {

namespace {

constexpr uint16_t kPcboardRecordBytes = 128;
constexpr uint16_t kUsersRecordBytes = 400;

// PCBOARD.SYS record offsets.
constexpr std::size_t kPcbErrorCorrecting = 10;
constexpr std::size_t kPcbGraphics = 11;
constexpr std::size_t kPcbSpeedText = 18;
constexpr std::size_t kPcbSpeedWidth = 5;
constexpr std::size_t kPcbUserRecord = 23;
constexpr std::size_t kPcbName = 84;
constexpr std::size_t kPcbNameWidth = 25;
constexpr std::size_t kPcbMinutesLeft = 109;
constexpr std::size_t kPcbNode = 111;
constexpr std::size_t kPcbPortDigit = 125;

// USERS record offsets.
constexpr std::size_t kUsersCity = 25;
constexpr std::size_t kUsersCityWidth = 24;
constexpr std::size_t kUsersPhone = 61;
constexpr std::size_t kUsersPhoneWidth = 13;
constexpr std::size_t kUsersSecurity = 107;

static_assert(kPcbSpeedText + kPcbSpeedWidth <= kPcboardRecordBytes && kPcbUserRecord + 2 <= kPcboardRecordBytes &&
              kPcbName + kPcbNameWidth <= kPcboardRecordBytes && kPcbMinutesLeft + 2 <= kPcboardRecordBytes &&
              kPcbPortDigit < kPcboardRecordBytes);
static_assert(kUsersCity + kUsersCityWidth <= kUsersRecordBytes && kUsersPhone + kUsersPhoneWidth <= kUsersRecordBytes &&
              kUsersSecurity < kUsersRecordBytes);

using PcboardRecord = std::array<uint8_t, kPcboardRecordBytes>;
using UsersRecord = std::array<uint8_t, kUsersRecordBytes>;

// A character field taken whole, every byte included (NUL too), then blank-trimmed.
template <std::size_t N>
std::string CharField(const std::array<uint8_t, N>& record, std::size_t offset, std::size_t width) {
  const std::string raw(reinterpret_cast<const char*>(record.data()) + offset, width);
  return TrimBlanks(raw);
}

template <std::size_t N>
int16_t Int16At(const std::array<uint8_t, N>& record, std::size_t offset) {
  const uint16_t word = static_cast<uint16_t>(record[offset] | (record[offset + 1] << 8));
  return static_cast<int16_t>(word);
}

[[noreturn]] void Fail(std::string_view lead, std::string_view name, std::string_view tail,
                       std::string_view problem = "") {
  KitFatal(std::string(lead) + DropMessageName(name) + std::string(tail) + std::string(problem));
}

enum class RecordRead { kOk, kOpenFailed, kReadFailed };

// Opens a file of fixed-size records for reading (the kit never writes it), reads the one record at
// record_index whole and closes the file. A record that lies wholly or partly beyond the
// end of the file, or a negative index, is a failed read.
template <std::size_t N>
RecordRead ReadRecord(const std::string& dos_name, int32_t record_index, std::array<uint8_t, N>& record) {
  static_assert(N <= UINT16_MAX);
  uint16_t handle = 0;
  if (platform::dos::DosOpen(dos_name, platform::dos::kAccessRead | platform::dos::kShareCompatibility,
                             handle) != platform::dos::kErrNone) {
    return RecordRead::kOpenFailed;
  }
  bool ok = record_index >= 0;
  if (ok) {
    uint32_t position = 0;
    const int32_t offset = record_index * static_cast<int32_t>(N);
    ok = platform::dos::DosSeek(handle, offset, platform::dos::SeekOrigin::kBegin, position) ==
             platform::dos::kErrNone &&
         position == static_cast<uint32_t>(offset);
  }
  if (ok) {
    uint16_t bytes_read = 0;
    ok = platform::dos::DosRead(handle, record.data(), static_cast<uint16_t>(N), bytes_read) ==
             platform::dos::kErrNone &&
         bytes_read == N;
  }
  const bool closed = platform::dos::DosClose(handle) == platform::dos::kErrNone;
  return ok && closed ? RecordRead::kOk : RecordRead::kReadFailed;
}

}  // namespace

void ReadPcboardSys() {
  const std::string pcboard_name = Session.DropPath + "pcboard.sys";
  const std::string users_name = Session.DropPath + "USERS";
  if (!FileExists(pcboard_name)) Fail(" ERROR: ", "PCBOARD.SYS", " not found!", DropProblemText(pcboard_name));
  if (!FileExists(users_name)) Fail(" ERROR: ", "USERS", " not found!", DropProblemText(users_name));

  PcboardRecord pcboard{};
  switch (ReadRecord(pcboard_name, 0, pcboard)) {
    case RecordRead::kOk: break;
    case RecordRead::kOpenFailed: Fail(" ERROR opening file:  ", "PCBOARD.SYS", "!", DropProblemText(pcboard_name));
    case RecordRead::kReadFailed: Fail(" ERROR reading from file: ", "PCBOARD.SYS", "!");
  }

  // The caller's USERS record number counts from 1; 0 or less lies before the file.
  const int32_t user_record = Int16At(pcboard, kPcbUserRecord);
  UsersRecord user{};
  const std::string users_open_name = Session.DropPath + "users";
  switch (ReadRecord(users_open_name, user_record - 1, user)) {
    case RecordRead::kOk: break;
    case RecordRead::kOpenFailed: Fail(" ERROR opening file:  ", "USERS", "!", DropProblemText(users_open_name));
    case RecordRead::kReadFailed: Fail(" ERROR reading from file: ", "USERS", "!");
  }

  // A blank port digit gives -16, which opens no port.
  Session.ComPort = static_cast<int16_t>(pcboard[kPcbPortDigit] - '0');
  Session.ErrorCorrecting = pcboard[kPcbErrorCorrecting] == '1';
  Session.NodeNumber = pcboard[kPcbNode];
  Session.BaudRate = NumberOrZero(CharField(pcboard, kPcbSpeedText, kPcbSpeedWidth));
  Session.UserName = CharField(pcboard, kPcbName, kPcbNameWidth);
  Session.UserAlias = Session.UserName;
  Session.UserCity = CharField(user, kUsersCity, kUsersCityWidth);
  Session.AnsiOn = pcboard[kPcbGraphics] == 'Y';
  Session.SecurityLevel = user[kUsersSecurity];
  Session.TimeLimit = Int16At(pcboard, kPcbMinutesLeft);
  Session.UserPhone = CharField(user, kUsersPhone, kUsersPhoneWidth);
}

}  // namespace doorkit
