// The record browser: paging, the edit prompt and its input rule, the search with
// its question window, and where the file stands afterwards.
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/editor/EditorHarness.h"
#include "platform/dos/DosFile.h"

namespace editor_test {
namespace {

namespace dos = platform::dos;

// Drives the whole editor through scripted keys and reads its screen and bank file. Then queues a
// step whose check runs when the editor next waits for a key, after which the step's keys are
// typed; Type queues keys without a check. Nothing happens until Run, which plays the steps and
// returns the exit code. The effect of a key is therefore checked in the following step, and
// scripts end with Q so that the editor exits.
const std::string kCommandText =
    "          <P>revious User, <N>ext User, <E>dit Time, <S>earch, <Q>uit";

// The full field is read, not just the name's length, so remains of a longer name shown before
// would fail the comparison.
std::string ShownName() { return TextAt(20, 11, 33); }
std::string ShownTime() { return TextAt(22, 12, 17); }
// The text must not be longer than width: the subtraction is unsigned and would wrap to a huge
// count.
std::string Padded(const std::string& text, size_t width) {
  return text + std::string(width - text.size(), ' ');
}
void ExpectShown(const std::string& name, const std::string& time) {
  EXPECT_EQ(ShownName(), Padded(name, 33));
  EXPECT_EQ(ShownTime(), Padded(time, 17));
}

// The prompt and question windows: frame 10,17 to 70,19, box style 3, all 1Fh, the
// title centred in the top border.
void ExpectPromptWindow(const std::string& title) {
  EXPECT_EQ(CharAt(10, 17), 0xD6);
  EXPECT_EQ(CharAt(70, 17), 0xB7);
  EXPECT_EQ(CharAt(10, 19), 0xD3);
  EXPECT_EQ(CharAt(70, 19), 0xBD);
  EXPECT_EQ(CharAt(10, 18), 0xBA);
  EXPECT_EQ(CharAt(11, 19), 0xC4);
  for (int col = 10; col <= 70; ++col) {
    for (int row = 17; row <= 19; ++row) EXPECT_EQ(AttrAt(col, row), 0x1F) << col << "," << row;
  }
  // The frame is 61 columns wide. "Do you mean ALICE?" has 18 characters, so it starts at 10 + 43
  // / 2 = 31, and the odd spare column falls on the right.
  const int start = 10 + (61 - static_cast<int>(title.size())) / 2;
  EXPECT_EQ(TextAt(start, 17, static_cast<int>(title.size())), title);
}

// Rows 17-19 show the shaded background again once the windows are gone.
void ExpectNoPromptWindow() {
  for (int col = 10; col <= 70; ++col) {
    EXPECT_EQ(CharAt(col, 18), 0xB2) << col;
    EXPECT_EQ(AttrAt(col, 18), 0x0F) << col;
  }
}

// The first line may stand anywhere, but the others must follow directly below it from the same
// column. The list must not be empty. A failed ASSERT leaves only this helper, so the calling step
// goes on.
void ExpectNoticeBox(const std::vector<std::string>& lines) {
  EXPECT_TRUE(OnScreen("Notice"));
  const auto first = Find(lines.front());
  ASSERT_TRUE(first.has_value()) << lines.front();
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(TextAt(first->first, first->second + static_cast<int>(i),
                     static_cast<int>(lines[i].size())),
              lines[i]);
  }
}

class EditorBrowser : public EditorTest {
 protected:
  // The tests here start the editor with minvault.cfg, so the configuration is written once, after
  // the base fixture is ready.
  void SetUp() override {
    EditorTest::SetUp();
    WriteConfig();
  }
};

TEST_F(EditorBrowser, FirstAndLastRecordAreToldAndNothingChanges) {
  WriteBank({MakeRecord("JOHN SMITH", 1, 10), MakeRecord("JANE DOE", 2, 20)});
  // Filled inside the first step, once the editor has drawn its screen; at this point nothing has
  // been drawn.
  Snapshot before{};
  Then([&] { before = TakeSnapshot(); }, "p");
  Then([&] { ExpectNoticeBox({"This is the first record."}); }, "\r");
  Then([&] {
    EXPECT_EQ(TakeSnapshot(), before);  // the box took nothing with it
    ExpectShown("JOHN SMITH", "10");
  }, "n");
  Then([&] { ExpectShown("JANE DOE", "20"); }, "N");
  // Escape closes the box just as Enter did above, and is not taken as a command afterwards.
  Then([&] { ExpectNoticeBox({"This is the last record."}); }, "\x1b");
  Then([&] { ExpectShown("JANE DOE", "20"); }, "P");
  Then([&] { ExpectShown("JOHN SMITH", "10"); }, "q");
  EXPECT_EQ(Run({"minvault.cfg"}), 0);
  // Counts the steps played, so an early exit cannot pass with checks that never ran.
  EXPECT_EQ(steps_run_, 7);
}

TEST_F(EditorBrowser, EditStoresTheTypedMinutesAndNothingElse) {
  // The neighbours differ in every field, and the middle record starts with a negative time, so a
  // write to the wrong place or a damaged field shows up in the final comparison.
  const std::vector<Bytes> records = {MakeRecord("JOHN SMITH", 0x1234, 10, 0x11),
                                      MakeRecord("JANE DOE", 0xBEEF, -3, 0x5A),
                                      MakeRecord("BOB JONES", 0x0102, 30, 0x77)};
  WriteBank(records);
  Then(nullptr, "n");
  Then(nullptr, "e");
  Then([&] {
    EXPECT_EQ(platform::screen::LocalScreen().RowText(25),
              Padded("                         Input users new amount of time", 80));
    // The prompt accepts any character and judges the text only on Enter. Typing 4, x and
    // backspace leaves "4", and the 5 in the next step makes 45.
    ExpectPromptWindow("Edit Time Stored for JANE DOE");
  }, "4x\b");
  Then([&] { EXPECT_EQ(TextAt(12, 18, 3), "4  "); }, "5\r");
  Then([&] {
    ExpectShown("JANE DOE", "45");
    ExpectNoPromptWindow();
    EXPECT_EQ(platform::screen::LocalScreen().RowText(25), Padded(kCommandText, 80));
    // Written through to the disk before the editor waits again.
    EXPECT_EQ(TimeStoredIn(ReadFile("minvault.dat"), 1), 45);
  }, "n");
  Then([&] { ExpectShown("BOB JONES", "30"); }, "q");
  EXPECT_EQ(Run({"minvault.cfg"}), 0);

  std::vector<Bytes> expected = records;
  // Only the time field of record 1 is changed in the expected bytes, so the comparison also
  // covers the names, the host words and the filler.
  expected[1] = testing_support::WithTimeStored(expected[1], 45);
  EXPECT_EQ(ReadFile("minvault.dat"), Concat(expected));
}

TEST_F(EditorBrowser, InvalidInputIsRefusedAndEmptyInputWritesNothing) {
  WriteBank({MakeRecord("JOHN SMITH", 1, 10), MakeRecord("JANE DOE", 2, 20)});
  const Bytes before = ReadFile("minvault.dat");
  Type("e");
  // The refused values include 32768, one more than a signed 16-bit field holds, and a number too
  // long for 32 bits.
  for (const char* input : {"-5", "4 5", "abc", "+5", "32768", "99999999999"}) {
    Then(nullptr, std::string(input) + "\r");
    // The step runs later, inside Run, so the loop variable is captured by value.
    Then([input] {
      SCOPED_TRACE(input);
      ExpectNoticeBox({"** Invalid Input **"});
    }, "\r");
    // The prompt comes again.
    Then([] { ExpectPromptWindow("Edit Time Stored for JOHN SMITH"); }, "");
  }
  // The last refusal left the prompt open, so this lone Enter is the empty input: it closes the
  // prompt without a write or a notice.
  Then(nullptr, "\r");
  Then([] {
    ExpectShown("JOHN SMITH", "10");
    ExpectNoPromptWindow();
  }, "Q");
  EXPECT_EQ(Run({"minvault.cfg"}), 0);
  EXPECT_EQ(ReadFile("minvault.dat"), before);
}

TEST_F(EditorBrowser, LargestStorableValueIsStoredAsTyped) {
  WriteBank({MakeRecord("JOHN SMITH", 1, 10)});
  Type("E");
  Type("32767\r");
  Then([] { ExpectShown("JOHN SMITH", "32767"); }, "q");
  EXPECT_EQ(Run({"minvault.cfg"}), 0);
  EXPECT_EQ(TimeStoredIn(ReadFile("minvault.dat"), 0), 32767);
}

// The search ignores case and matches inside a name, so "smi" finds JOHN SMITH. Accepting makes
// that record the current one, and N then shows the record after it.
TEST_F(EditorBrowser, LowerCaseSearchFindsTheStoredNameAndPagingGoesOnFromTheHit) {
  WriteBank({MakeRecord("JANE DOE", 1, 5), MakeRecord("JOHN SMITH", 2, 10),
             MakeRecord("BOB JONES", 3, 15)});
  Type("s");
  Then([] {
    EXPECT_EQ(platform::screen::LocalScreen().RowText(25),
              Padded("                       Input string to search for in name", 80));
    ExpectPromptWindow("Search for String");
  }, "smi\r");
  Then([] {
    ExpectPromptWindow("Do you mean JOHN SMITH?");
    EXPECT_EQ(platform::screen::LocalScreen().RowText(25), std::string(80, ' '));
  }, "x");  // neither Y nor N: the question stays
  Then([] { ExpectPromptWindow("Do you mean JOHN SMITH?"); }, "Y");
  Then([] {
    ExpectShown("JOHN SMITH", "10");
    ExpectNoPromptWindow();
    EXPECT_FALSE(OnScreen("String Not Found"));
    EXPECT_EQ(platform::screen::LocalScreen().RowText(25), Padded(kCommandText, 80));
  }, "n");
  Then([] { ExpectShown("BOB JONES", "15"); }, "q");
  EXPECT_EQ(Run({"minvault.cfg"}), 0);
}

// The search begins at record 0 although record 2 is on screen. When every hit is declined, the
// position returns to record 2, which P proves by showing BOB SMITHERS.
TEST_F(EditorBrowser, SearchAnsweredNoThroughoutShowsTheRecordFromBefore) {
  WriteBank({MakeRecord("JOHN SMITH", 1, 5), MakeRecord("BOB SMITHERS", 2, 10),
             MakeRecord("JANE DOE", 3, 15)});
  Type("n");
  Type("n");
  Type("s");
  Type("smith\r");
  Then([] { ExpectPromptWindow("Do you mean JOHN SMITH?"); }, "n");
  Then([] { ExpectPromptWindow("Do you mean BOB SMITHERS?"); }, "N");
  Then([] { ExpectNoticeBox({"String Not Found", "End of data file."}); }, "\r");
  Then([] { ExpectNoticeBox({"Sorry, user not found."}); }, "\r");
  Then([] {
    ExpectShown("JANE DOE", "15");
    ExpectNoPromptWindow();
  }, "p");
  Then([] { ExpectShown("BOB SMITHERS", "10"); }, "q");
  EXPECT_EQ(Run({"minvault.cfg"}), 0);
}

// Accepting a hit on the last record must not be mistaken for running off the end of the file,
// which brings the two not-found notices.
TEST_F(EditorBrowser, OnlyHitOnTheLastRecordAcceptedShowsItWithoutNotFound) {
  WriteBank({MakeRecord("JANE DOE", 1, 5), MakeRecord("BOB JONES", 2, 10),
             MakeRecord("ZED SMITH", 3, 15)});
  Type("S");
  Type("SMITH\r");
  Then([] { ExpectPromptWindow("Do you mean ZED SMITH?"); }, "y");
  Then([] {
    ExpectShown("ZED SMITH", "15");
    EXPECT_FALSE(OnScreen("String Not Found"));
    EXPECT_FALSE(OnScreen("Sorry, user not found."));
  }, "n");
  Then([] { ExpectNoticeBox({"This is the last record."}); }, "\r");
  Type("q");
  EXPECT_EQ(Run({"minvault.cfg"}), 0);
}

TEST_F(EditorBrowser, EmptySearchTextOffersEveryNamedRecordFromTheFirst) {
  WriteBank({MakeRecord("ALICE", 1, 5), MakeRecord("", 2, 10), MakeRecord("CAROL", 3, 15)});
  Type("n");
  Type("n");  // start the search away from record 0
  Type("s");
  Type("\r");
  // An empty text matches every name, but the record with an empty name is passed over, so CAROL
  // comes straight after ALICE.
  Then([] { ExpectPromptWindow("Do you mean ALICE?"); }, "n");
  Then([] { ExpectPromptWindow("Do you mean CAROL?"); }, "n");
  Then([] { ExpectNoticeBox({"String Not Found", "End of data file."}); }, "\r");
  Then(nullptr, "\r");
  Then([] { ExpectShown("CAROL", "15"); }, "q");
  EXPECT_EQ(Run({"minvault.cfg"}), 0);
}

TEST_F(EditorBrowser, NextAfterAcceptingRecordFiveShowsRecordSix) {
  std::vector<Bytes> records;
  // Each record's minutes equal its number, so both name and time tell which record is shown.
  for (int i = 0; i < 8; ++i) records.push_back(MakeRecord("USER " + std::to_string(i), 0, static_cast<int16_t>(i)));
  WriteBank(records);
  Type("s");
  Type("user 5\r");
  Then([] { ExpectPromptWindow("Do you mean USER 5?"); }, "y");
  Then([] { ExpectShown("USER 5", "5"); }, "n");
  Then([] { ExpectShown("USER 6", "6"); }, "p");
  Then([] { ExpectShown("USER 5", "5"); }, "q");
  EXPECT_EQ(Run({"minvault.cfg"}), 0);
}

TEST_F(EditorBrowser, CursorAndFunctionKeysAreIgnoredAsAWhole) {
  WriteBank({MakeRecord("JOHN SMITH", 1, 10), MakeRecord("JANE DOE", 2, 20)});
  Snapshot before{};
  Then([&] { before = TakeSnapshot(); }, "");
  // Cursor down arrives as scan code 50h ('P'), Delete as 53h ('S'), Page Down as
  // 51h ('Q'), Page Up as 49h ('I'), F1 as 3Bh; none of them acts.
  for (uint8_t scan : {0x50, 0x53, 0x51, 0x31, 0x3B}) {
    // Each check looks at the effect of the key before it, and the step after the loop covers the
    // last scan code. Taken as plain letters, 50h, 53h and 51h would page back, open the search
    // and quit.
    Then([&, scan] { EXPECT_EQ(TakeSnapshot(), before) << int(scan); }, Extended(scan));
  }
  Then([&] { EXPECT_EQ(TakeSnapshot(), before); }, "n");
  Then([] { ExpectShown("JANE DOE", "20"); }, "q");
  EXPECT_EQ(Run({"minvault.cfg"}), 0);
  EXPECT_EQ(steps_run_, 8);
}

// The door's record lock on record 1, held by another handle for the whole run.
class HeldRecordLock {
 public:
  // Opened deny-none so that the editor can open the same file beside it; only the record itself
  // is refused.
  HeldRecordLock() {
    EXPECT_EQ(dos::DosOpen("minvault.dat", dos::kAccessReadWrite | dos::kShareDenyNone, handle_), 0);
    // Records are 260 bytes long, so record 1 starts at byte 260.
    EXPECT_EQ(dos::DosLockRegion(handle_, 260, 260), 0);
  }
  ~HeldRecordLock() {
    dos::DosUnlockRegion(handle_, 260, 260);
    dos::DosClose(handle_);
  }

 private:
  uint16_t handle_ = 0;
};

// A record another program keeps locked: the bottom line says so while the editor
// waits, a wait that runs out ends in an error box naming the file, and the editor
// goes on with nothing changed.
TEST_F(EditorBrowser, ARecordHeldThroughTheWaitIsToldAndTheEditorGoesOn) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    // The rewrite case must page to record 1 and open its prompt before the lock exists, or the
    // first N would already fail.
    bool lock_from_start;
  };
  const Case cases[] = {
      {"paging", {"n"}, true},
      {"rewrite", {"n", "e", "45\r"}, false},
      {"search", {"s", "nobody\r"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBank({MakeRecord("JOHN SMITH", 1, 10), MakeRecord("JANE DOE", 2, 20)});
    const Bytes before = ReadFile("minvault.dat");
    bool busy_told = false;
    bool boxed = false;
    int code = -1;
    {
      std::optional<HeldRecordLock> lock;
      if (c.lock_from_start) lock.emplace();
      // The harness plays its steps from this callback, so the wrapper has to call it on every
      // wait. It is put back after Run because the wrapper refers to locals of this pass.
      const auto harness_wait = clock_.on_wait;
      clock_.on_wait = [&] {
        if (OnScreen("The record is busy")) busy_told = true;
        harness_wait();
      };
      for (size_t i = 0; i < c.keys.size(); ++i) {
        Then([&, i] {
          // The lock is taken just before the last keys are typed. A lock held from the start is
          // left alone, since a second emplace would release it and take it again.
          if (i + 1 == c.keys.size() && !lock) lock.emplace();
        }, c.keys[i]);
      }
      Then([&] {
        // The error box must name both the file and the cause; the Enter typed next closes it.
        boxed = OnScreen("Error!") && OnScreen("MINVAULT.DAT: record") && OnScreen("held by another program");
      }, "\r");
      Then([&] {
        EXPECT_FALSE(OnScreen("The record is busy")) << "the bottom line is put back";
        // Only the rewrite case has three keys, and it had already paged to JANE DOE. The other
        // two never got past record 0.
        EXPECT_TRUE(OnScreen(c.keys.size() == 3 ? "JANE DOE" : "JOHN SMITH")) << "the record from before";
      }, "q");
      code = Run({"minvault.cfg"});
      clock_.on_wait = harness_wait;
    }
    EXPECT_TRUE(busy_told);
    EXPECT_TRUE(boxed);
    EXPECT_EQ(code, 0) << "the editor ran on until Q";
    // The lock was released with the block above, so the whole file can be read here and rewritten
    // for the next case.
    EXPECT_EQ(ReadFile("minvault.dat"), before);
  }
}

// A held record after the one searched for: the search finds it as soon as it does
// with no record held (the time between the two is the prompt's own animation).
TEST_F(EditorBrowser, ASearchHitBeforeAHeldRecordComesWithoutWaiting) {
  int64_t search_ms[2] = {-1, -1};
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "record 1 held" : "nothing held");
    WriteBank({MakeRecord("JOHN SMITH", 1, 10), MakeRecord("JANE DOE", 2, 20)});
    // Lives for one pass only, so the lock is gone before the next WriteBank.
    std::optional<HeldRecordLock> lock;
    if (held) lock.emplace();
    int64_t typed_ms = -1;
    Type("s");
    Then([&] { typed_ms = clock_.ElapsedMs(); }, "smith\r");
    Then([&] {
      // The flag serves as index: 0 for the free run, 1 for the held one. Both spans include the
      // same prompt animation, so any difference would be time spent waiting for record 1.
      search_ms[held] = clock_.ElapsedMs() - typed_ms;
      ExpectPromptWindow("Do you mean JOHN SMITH?");
    }, "y");
    Then([] {
      ExpectShown("JOHN SMITH", "10");
      EXPECT_FALSE(OnScreen("held by another program"));
    }, "q");
    EXPECT_EQ(Run({"minvault.cfg"}), 0);
  }
  // Without this, two steps that never ran would both leave -1 and pass the equality below.
  EXPECT_GE(search_ms[0], 0);
  EXPECT_EQ(search_ms[1], search_ms[0]) << "no wait for the held record";
}

// A backup restored with mv while the editor runs: the edit goes into the file the
// name leads to now, after the sysop has seen the record there and confirmed it again.
TEST_F(EditorBrowser, AnEditIntoABankFileReplacedMeanwhileIsNotWrittenUnseen) {
  WriteBank({MakeRecord("JOHN SMITH", 1, 10), MakeRecord("JANE DOE", 2, 20)});
  const Bytes old_bank = ReadFile("minvault.dat");
  // The times 99 and 77 differ from the old file's 10 and 20, so the screen tells which file a
  // record was read from.
  WriteFile("restored.dat", Concat({MakeRecord("JOHN SMITH", 1, 99), MakeRecord("JANE DOE", 2, 77)}));
  Then([] {
    ExpectShown("JOHN SMITH", "10");
    ASSERT_EQ(link("minvault.dat", "old.dat"), 0);  // keeps the replaced file to look at
    // The rename moves the name to the new file while the editor still has the old one open, and
    // the hard link keeps the old one reachable.
    std::filesystem::rename("restored.dat", "minvault.dat");
  }, "e");
  Type("45\r");
  Then([] { EXPECT_TRUE(OnScreen("MINVAULT.DAT was replaced while the editor ran.")); }, "\r");
  // The 45 has been dropped: the editor shows 99 from the new file and waits for a fresh edit,
  // which then stores 46.
  Then([] { ExpectShown("JOHN SMITH", "99"); }, "e");
  Type("46\r");
  Then([] { ExpectShown("JOHN SMITH", "46"); }, "q");
  EXPECT_EQ(Run({"minvault.cfg"}), 0);
  EXPECT_EQ(ReadFile("old.dat"), old_bank) << "nothing went into the replaced file";
  EXPECT_EQ(TimeStoredIn(ReadFile("minvault.dat"), 0), 46);
  EXPECT_EQ(TimeStoredIn(ReadFile("minvault.dat"), 1), 77);
}

}  // namespace
}  // namespace editor_test
