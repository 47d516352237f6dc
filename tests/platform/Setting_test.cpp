// The node's settings: NAME=value lines taken only after the fixed lines, refused with
// their line number when unknown, repeated or followed by other lines; the environment
// over the file.
#include "platform/dos/Setting.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "support/platform/ScratchDir.h"

namespace {

using testing_support::ScratchDir;

// The eight lines before any setting: the kit's five, the node directory, the maximum
// and one pair.
const std::string kHead = "GAP\r\n.\\\r\nBBS\r\nSysop\r\n0\r\nnode1\\\r\n30\r\n10,45\r\n";

// LoadConfigSettings and Setting take no object, so loaded settings live outside this fixture and
// would pass from one test to the next. Each test therefore starts with the two variables out of
// the environment and ends with the table cleared.
class SettingFile : public ::testing::Test {
 protected:
  // Setting prefers the environment, so a value inherited from the shell would hide the one a test
  // loads from its file.
  void SetUp() override {
    unsetenv("MINVAULT_HANDBACK");
    unsetenv("MINVAULT_BANK");
  }
  void TearDown() override {
    platform::dos::ClearConfigSettings();
    unsetenv("MINVAULT_HANDBACK");
  }
  // Rewrites the same scratch file on each call, so a test may load several texts in turn. The
  // result and the error text are the loader's own.
  bool Load(const std::string& text, std::string& error) {
    ScratchDir::Write(scratch_.Path("minvault.cfg"), text);
    return platform::dos::LoadConfigSettings(scratch_.Path("minvault.cfg"), error);
  }
  ScratchDir scratch_;
};

TEST(SettingLine, OnlyNameEqualsValueLinesAreSettings) {
  struct Case {
    const char* line;
    bool setting;
    const char* name;
    const char* value;
  };
  // An empty value still makes a setting, while a leading blank, blanks in the name or a digit at
  // its start turn the line into something else. "10,30" has no equals sign at all.
  const Case cases[] = {
      {"MINVAULT_HANDBACK=result", true, "MINVAULT_HANDBACK", "result"},
      {"MINVAULT_HANDBACK=doorstmp,moduser", true, "MINVAULT_HANDBACK", "doorstmp,moduser"},
      {"MINVAULT_BANK=/srv/bank dir  ", true, "MINVAULT_BANK", "/srv/bank dir"},  // trailing blanks go
      {"MINVAULT_BANK=", true, "MINVAULT_BANK", ""},
      {"10,30", false, "", ""},
      {"a remark = with blanks", false, "", ""},
      {" MINVAULT_BANK=x", false, "", ""},  // a leading blank: a remark
      {"1X=2", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    const auto parsed = platform::dos::ParseSettingLine(c.line);
    EXPECT_EQ(parsed.has_value(), c.setting) << c.line;
    // An empty optional must not be dereferenced; a wrong verdict has already been recorded by the
    // check above.
    if (!parsed || !c.setting) continue;
    EXPECT_EQ(parsed->name, c.name) << c.line;
    EXPECT_EQ(parsed->value, c.value) << c.line;
  }
}

TEST_F(SettingFile, SettingsAfterThePairsAreReadAndTheEnvironmentWins) {
  std::string error;
  ASSERT_TRUE(Load(kHead + "a remark\r\nMINVAULT_HANDBACK=result\r\n\r\nMINVAULT_BANK=/srv/bank\r\n", error)) << error;
  EXPECT_EQ(platform::dos::Setting("MINVAULT_HANDBACK"), "result");
  EXPECT_EQ(platform::dos::Setting("MINVAULT_BANK"), "/srv/bank");
  // A name found in neither place gives nullopt, which keeps it apart from a setting whose value
  // is empty.
  EXPECT_EQ(platform::dos::Setting("MINVAULT_COM1"), std::nullopt);
  setenv("MINVAULT_HANDBACK", "moduser", 1);
  EXPECT_EQ(platform::dos::Setting("MINVAULT_HANDBACK"), "moduser");
  setenv("MINVAULT_HANDBACK", "", 1);  // set, though empty, is set
  EXPECT_EQ(platform::dos::Setting("MINVAULT_HANDBACK"), "");
}

TEST_F(SettingFile, FixedLinesAreNeverSettings) {
  // Line 6 and 7 hold what they hold, even in the NAME=value form.
  std::string error;
  ASSERT_TRUE(Load("GAP\r\n.\\\r\nBBS\r\nSysop\r\n0\r\nNODE=1\\\r\nMINVAULT_BANK=x\r\n", error)) << error;
  EXPECT_EQ(platform::dos::Setting("MINVAULT_BANK"), std::nullopt);
}

TEST_F(SettingFile, BadSettingLinesAreRefusedWithTheirLineNumber) {
  struct Case {
    const char* what;
    std::string tail;
    const char* error_part;
  };
  const Case cases[] = {
      {"unknown name", "MINVAULT_HANDBACK=result\r\nMINVAULT_HANDBAK=x\r\n", "line 10 "},
      {"unknown name's text", "MINVAULT_FROB=1\r\n", "names an unknown setting: MINVAULT_FROB"},
      {"lower case", "minvault_bank=/x\r\n", "unknown setting: minvault_bank"},
      {"set twice", "MINVAULT_BANK=/a\r\nMINVAULT_BANK=/b\r\n", "line 10 sets"},
      {"set twice's text", "MINVAULT_BANK=/a\r\nMINVAULT_BANK=/b\r\n", "again (first on line 9)"},
      {"a pair after the settings", "MINVAULT_BANK=/a\r\n20,90\r\n", "line 10 is not"},
  };
  for (const Case& c : cases) {
    std::string error;
    platform::dos::ClearConfigSettings();
    EXPECT_FALSE(Load(kHead + c.tail, error)) << c.what;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(platform::dos::Setting("MINVAULT_BANK"), std::nullopt)
        << c.what << ": nothing of a bad file is kept";
  }
}

TEST_F(SettingFile, AFileThatCannotBeReadIsAnError) {
  std::string error;
  EXPECT_FALSE(platform::dos::LoadConfigSettings(scratch_.Path("missing.cfg"), error));
  EXPECT_NE(error.find("missing.cfg"), std::string::npos);
}

}  // namespace
