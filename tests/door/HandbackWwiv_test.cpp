// The wwiv form's pieces: DOOR.SYS as WWIV 5 writes it names the caller's record,
// config.json's userreclen (1024 where missing) sizes it, and extratime is set from
// its value at start, whole minutes times 60, as float32.
#include "door/handback/WwivForm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using door::handback::DecodeWwivExtraTime;
using door::handback::EncodeWwivExtraTime;
using door::handback::WwivCallerFromDoorSys;
using door::handback::WwivExtraTimeAfter;
using door::handback::WwivRecordLength;
using door::handback::WwivWithdrawRoom;

// DOOR.SYS as WWIV 5 wrote it for a test caller.
const std::string kWwivDoorSys = "COM1\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nN\r\nN\r\nN\r\nTerry Tester\r\nTown, CA\r\n555-555-1234\r\nTerry Tester\r\nX\r\n30\r\n49\r\n01/04/27\r\n180\r\n3\r\nGR\r\n25\r\nN\r\n1,2,3\r\n0\r\n12/31/99\r\n2\r\nY\r\n0\r\n0\r\n0\r\n0\r\n01/01/80\r\n/srv/wwiv/data\r\n/srv/wwiv/gfiles\r\nThe New Sysop\r\nTESTER\r\n00:01\r\nY\r\nN\r\nN\r\n7\r\n50\r\n01/04/27\r\n10:58\r\n00:01\r\n99\r\n0\r\n0\r\n0\r\n\r\n61\r\n0\r\n";

TEST(HandbackWwiv, DoorSysNamesTheRecord) {
  std::string error;
  const auto caller = WwivCallerFromDoorSys(kWwivDoorSys, error);
  ASSERT_TRUE(caller.has_value()) << error;
  EXPECT_EQ(caller->user_number, 2);
  EXPECT_EQ(caller->data_dir, "/srv/wwiv/data");
  EXPECT_EQ(caller->name, "TESTER");

  EXPECT_FALSE(WwivCallerFromDoorSys(kWwivDoorSys.substr(0, 100), error).has_value());
  EXPECT_NE(error.find("fewer than 36 lines"), std::string::npos);
  std::string zero = kWwivDoorSys;
  const std::string line26 = "\r\n12/31/99\r\n2\r\n";
  zero.replace(zero.find(line26), line26.size(), "\r\n12/31/99\r\n0\r\n");
  EXPECT_FALSE(WwivCallerFromDoorSys(zero, error).has_value()) << "record 0 is unused";
  EXPECT_NE(error.find("line 26"), std::string::npos);
}

TEST(HandbackWwiv, RecordLengthFromConfigJson) {
  struct Case {
    const char* what;
    std::optional<std::string> json;
    std::optional<int64_t> length;
  };
  const Case cases[] = {
      {"no config.json", std::nullopt, 1024},
      {"no key", std::string("{\"config\": {}}"), 1024},
      {"as WWIV 5 writes it", std::string("{\"config\": {\n        \"userreclen\": 1024,\n}}"), 1024},
      {"another length", std::string("{\"userreclen\" : 2048}"), 2048},
      {"too short for extratime", std::string("{\"userreclen\": 700}"), std::nullopt},
      {"no number", std::string("{\"userreclen\": \"big\"}"), std::nullopt},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(WwivRecordLength(c.json, error), c.length) << c.what;
  }
}

TEST(HandbackWwiv, ExtraTimeIsLittleEndianFloatSecondsSetFromItsStart) {
  const std::string bytes = EncodeWwivExtraTime(-509.5f);
  float expected = -509.5f;
  char raw[4];
  std::memcpy(raw, &expected, 4);  // the build machine is little-endian, as WWIV's
  EXPECT_EQ(bytes, std::string(raw, 4));
  EXPECT_EQ(DecodeWwivExtraTime(bytes), -509.5f);
  EXPECT_EQ(WwivExtraTimeAfter(90.5f, -10), -509.5f);
  EXPECT_EQ(WwivExtraTimeAfter(90.5f, 0), 90.5f);
  // A first move's "before" bytes are the field as WWIV left it, negative zero included.
  EXPECT_EQ(EncodeWwivExtraTime(WwivExtraTimeAfter(-0.0f, 0)), EncodeWwivExtraTime(-0.0f));
  EXPECT_EQ(WwivExtraTimeAfter(0.1f, 5), static_cast<float>(0.1f + 300.0));
}

TEST(HandbackWwiv, WithdrawalsStayUnderWwivsCapOfTheTimeLeft) {
  // WWIV's count is up to two minutes above DOOR.SYS line 19; 32767 s is its most.
  EXPECT_EQ(WwivWithdrawRoom(20), (32767 - 22 * 60) / 60);
  EXPECT_EQ(WwivWithdrawRoom(540), 4);
  EXPECT_EQ(WwivWithdrawRoom(544), 0);
  EXPECT_EQ(WwivWithdrawRoom(600), 0);
}

}  // namespace
