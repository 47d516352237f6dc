// The editor's lines in minvault.log: an edit is logged once the new balance is on
// disk, with the balance it replaced as found on disk, and a log that cannot be
// written leaves the edit standing and tells the sysop.
#include "editor/EditorLog.h"

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>

#include "support/editor/EditorHarness.h"

namespace {

using namespace editor_test;

std::string LogText() {
  const Bytes bytes = ReadFile("minvault.log");
  return std::string(bytes.begin(), bytes.end());
}

class EditorLog : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    WriteConfig();
  }
};

TEST_F(EditorLog, AnEditIsLoggedWithTheBalanceItReplacedOnDisk) {
  WriteBank({MakeRecord("JOHN SMITH", 1, 10), MakeRecord("Jane \"Q\" Doe", 2, 20)});
  Then(nullptr, "n");
  // A door changes the balance on disk while the editor shows 20.
  Then([] {
    WriteFile("minvault.dat", Concat({MakeRecord("JOHN SMITH", 1, 10), MakeRecord("Jane \"Q\" Doe", 2, 26)}));
  }, "e");
  Then([] { EXPECT_FALSE(std::filesystem::exists("minvault.log")); }, "5\r");
  Then([] {
    // On disk first, then in the log.
    EXPECT_EQ(TimeStoredIn(ReadFile("minvault.dat"), 1), 5);
    EXPECT_TRUE(std::regex_match(
        LogText(), std::regex(R"re(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node=mvedit user="Jane \\"Q\\" Doe")re"
                              R"re( event=edit amount=-21 bank=26->5 nodetime=-\n)re")))
        << LogText();
  }, "e");
  Then(nullptr, "300\r");
  Then(nullptr, "q");
  EXPECT_EQ(Run({"minvault.cfg"}), 0);
  const std::string text = LogText();
  EXPECT_NE(text.find("user=\"Jane \\\"Q\\\" Doe\" event=edit amount=295 bank=5->300 nodetime=-\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

TEST_F(EditorLog, ALogThatCannotBeWrittenIsShownAndTheEditStands) {
  WriteBank({MakeRecord("JOHN SMITH", 1, 10)});
  std::filesystem::create_directory("minvault.log");
  Type("e");
  Type("42\r");
  Then([] { EXPECT_TRUE(OnScreen("Log not written")); }, "\r");
  Then(nullptr, "q");
  EXPECT_EQ(Run({"minvault.cfg"}), 0);
  EXPECT_EQ(TimeStoredIn(ReadFile("minvault.dat"), 0), 42);
}

}  // namespace
