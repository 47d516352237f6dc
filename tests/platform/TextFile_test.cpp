// The text-file rules: line ends, Ctrl-Z, the 255-character cut, the number word and
// its range, sticky failure and the quiet end of the data.
#include "platform/dos/TextFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/platform/ScratchDir.h"

namespace {

using platform::dos::ParseNumber;
using platform::dos::TextFile;
using testing_support::ScratchDir;

// A script of reads: T reads text, N reads a number, S skips a line. Each read's
// outcome is collected as text (numbers in decimal; S gives "-").
struct ReadCase {
  const char* label;
  std::string content;
  std::string script;
  // One entry for each letter of the script, in order.
  std::vector<std::string> expected;
  // The state after the whole script. A failed read returns the same "" or 0 as a read past the
  // end, so the expected texts alone could not tell the two apart.
  bool failed;
};

// Carries on after a failed read, so a script can show that later reads fail too. Numbers become
// text to let one vector hold each kind of result.
std::vector<std::string> RunScript(TextFile& file, const std::string& script) {
  std::vector<std::string> results;
  for (char op : script) {
    if (op == 'T') results.push_back(file.ReadText());
    if (op == 'N') results.push_back(std::to_string(file.ReadNumber()));
    if (op == 'S') {
      file.SkipLine();
      results.push_back("-");
    }
  }
  return results;
}

// Each row gets a new TextFile, so a sticky failure cannot leak into the next row, while the
// scratch file is simply overwritten.
TEST(TextFileTest, ReadsByTheRules) {
  // 45 characters over the limit of 255; the next read must start at the following line and not at
  // character 256.
  const std::string x300(300, 'x');
  // With "78" appended the word has 33 characters. The first 32 are the zeros and the 7, so the
  // value is 7 and the 8 is dropped.
  const std::string zeros31(31, '0');
  // Literals are split after \x1A because a hex escape takes in each hex digit that follows, such
  // as the d, e and f of "def". Only CR LF in that order is a single line end, so LF CR gives an
  // empty line between. $1aF is 1*256 + 10*16 + 15 = 431. After a failure the remaining reads give
  // "" or 0 even where good lines follow, as "next" does after 2147483648.
  const std::vector<ReadCase> cases = {
      {"CR LF line ends", "abc\r\ndef\r\n", "TTT", {"abc", "def", ""}, false},
      {"a lone CR ends a line", "abc\rdef", "TT", {"abc", "def"}, false},
      {"a lone LF ends a line", "abc\ndef\n", "TTT", {"abc", "def", ""}, false},
      {"LF CR is two line ends", "a\n\rb", "TTT", {"a", "", "b"}, false},
      {"CR LF then CR is an empty line", "a\r\n\rb", "TTT", {"a", "", "b"}, false},
      {"Ctrl-Z ends the data", "abc\r\n\x1A" "def\r\n", "TT", {"abc", ""}, false},
      {"Ctrl-Z inside a line", "ab\x1A" "cd\r\nef", "TT", {"ab", ""}, false},
      {"text is cut at 255, the rest skipped", x300 + "\r\nnext", "TT", {std::string(255, 'x'), "next"}, false},
      {"skip passes one line", "one\r\ntwo\nthree", "SSTT", {"-", "-", "three", ""}, false},
      {"missing lines read empty and 0", "only", "TTNN", {"only", "", "0", "0"}, false},
      {"numbers: signs, hex either case", "42 rest\r\n-17\r\n+5\r\n$1aF\r\n-$10\r\n$ff", "NNNNNN",
       {"42", "-17", "5", "431", "-16", "255"}, false},
      {"blank lines and blanks before a number", "\r\n\r\n \t 7  \r\nnext", "NT", {"7", "next"}, false},
      {"a number skips the rest of its line", "5 6\r\n7", "NN", {"5", "7"}, false},
      {"a number takes the next line when its own is blank", "\r\n12 x\r\ny", "NT", {"12", "y"}, false},
      {"32-bit range ends", "2147483647\r\n-2147483648\r\n$7FFFFFFF", "NNN",
       {"2147483647", "-2147483648", "2147483647"}, false},
      {"only the first 32 characters of the word count", zeros31 + "78\r\nz", "NT", {"7", "z"}, false},
      {"a number ends at Ctrl-Z", "12\x1A" "34", "NN", {"12", "0"}, false},
      {"blanks up to the end give 0 without failure", "   \r\n \r\n", "N", {"0"}, false},
      {"beyond 32 bits fails", "2147483648\r\nnext", "NT", {"0", ""}, true},
      {"a word that is no number fails, and the failure sticks", "12a\r\nabc\r\n9", "NTN", {"0", "", "0"}, true},
      {"a sign alone fails", "+\r\n", "N", {"0"}, true},
      {"a dollar alone fails", "$ 1\r\n", "N", {"0"}, true},
      {"hex digits without a dollar fail", "1F\r\n", "N", {"0"}, true},
      {"an empty file", "", "TN", {"", "0"}, false},
  };
  ScratchDir scratch;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = scratch.Path("case.txt");
    ScratchDir::Write(path, c.content);
    TextFile file;
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(RunScript(file, c.script), c.expected);
    EXPECT_EQ(file.Failed(), c.failed);
    // Closing succeeds for the rows with a failed read as well: a bad number is not an error of
    // the file.
    EXPECT_TRUE(file.Close());
  }
}

// Screen files end their lines at CR only: a lone LF stays in the line.
TEST(TextFileTest, CrOnlyKeepsALoneLfInTheLine) {
  // A CR takes at most one LF with it. In "a\r\n\nb\r" the first LF completes the line end and the
  // second becomes the first character of the next line.
  const struct {
    const char* label;
    std::string content;
    std::vector<std::string> expected;
  } cases[] = {
      {"a lone LF is a character", "ab\ncd\re", {"ab\ncd", "e", ""}},
      {"CR LF is still one line end", "a\r\nb\r\n", {"a", "b", ""}},
      {"LF CR: the LF belongs to the line", "a\n\rb", {"a\n", "b", ""}},
      {"a LF after a CR LF starts the next line", "a\r\n\nb\r", {"a", "\nb", ""}},
  };
  ScratchDir scratch;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = scratch.Path("screen.ans");
    ScratchDir::Write(path, c.content);
    TextFile file(platform::dos::LineEnds::CrOnly);
    ASSERT_TRUE(file.Open(path));
    // Each content holds two lines, so the third read runs past the end and must give an empty
    // text without failure.
    EXPECT_EQ(RunScript(file, "TTT"), c.expected);
    EXPECT_FALSE(file.Failed());
  }
}

TEST(TextFileTest, AtEndComesWithCtrlZOrThePhysicalEnd) {
  ScratchDir scratch;
  const std::string path = scratch.Path("end.txt");
  // The "c" after Ctrl-Z is still in the file but must never be read: AtEnd turns true after "b",
  // with bytes left.
  ScratchDir::Write(path, "a\r\nb\r\n\x1A\r\nc");
  TextFile file;
  ASSERT_TRUE(file.Open(path));
  EXPECT_FALSE(file.AtEnd());
  EXPECT_EQ(file.ReadText(), "a");
  EXPECT_EQ(file.ReadText(), "b");
  EXPECT_TRUE(file.AtEnd());
  EXPECT_EQ(file.ReadText(), "");
  EXPECT_FALSE(file.Failed());
}

// Reading without an open file is a failure, unlike reading past the end of an open one, which
// quietly gives an empty text.
TEST(TextFileTest, MissingFileDoesNotOpenAndReadsFail) {
  ScratchDir scratch;
  TextFile file;
  EXPECT_FALSE(file.Open(scratch.Path("none.txt")));
  EXPECT_EQ(file.ReadText(), "");
  EXPECT_TRUE(file.Failed());
}

TEST(TextFileTest, ReopeningClearsTheFailure) {
  ScratchDir scratch;
  const std::string path = scratch.Path("n.txt");
  ScratchDir::Write(path, "bad\r\n");
  TextFile file;
  ASSERT_TRUE(file.Open(path));
  // "bad" is no number, so this sets the failure; the returned 0 is of no interest.
  file.ReadNumber();
  ASSERT_TRUE(file.Failed());
  // Opened again without a Close between. Besides clearing the failure this goes back to the
  // start, so the line that failed as a number can be read as text.
  ASSERT_TRUE(file.Open(path));
  EXPECT_FALSE(file.Failed());
  EXPECT_EQ(file.ReadText(), "bad");
}

TEST(TextFileTest, LongFilesReadAcrossBufferRefills) {
  ScratchDir scratch;
  const std::string path = scratch.Path("long.txt");
  std::string content;
  // Lines of 3 to 6 bytes, 16,890 bytes in all (30 + 360 + 4,500 + 12,000), so that words and CR
  // LF pairs fall at shifting offsets.
  for (int i = 0; i < 3000; ++i) content += std::to_string(i) + "\r\n";
  ScratchDir::Write(path, content);
  TextFile file;
  ASSERT_TRUE(file.Open(path));
  // ASSERT stops at the first wrong number; one lost byte could otherwise report thousands of
  // failures.
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(file.ReadNumber(), i);
  EXPECT_TRUE(file.AtEnd());
  EXPECT_FALSE(file.Failed());
}

// ParseNumber wants the whole text to be the number. Blanks on either side are refused here,
// whereas ReadNumber skips leading blanks and ends its word at the next one.
TEST(ParseNumberTest, TheNumberRuleOnItsOwn) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  // The magnitude 2147483648 fits only with a minus sign, so -$80000000 is accepted. $FFFFFFFF is
  // 4294967295 and is refused, not wrapped to -1.
  const Case cases[] = {
      {"0", true, 0},          {"-0", true, 0},
      {"123", true, 123},      {"+123", true, 123},
      {"-123", true, -123},    {"$7fffffff", true, 2147483647},
      {"-$80000000", true, INT32_MIN},
      {"$FFFFFFFF", false, 0}, {"-2147483649", false, 0},
      {"", false, 0},          {"+", false, 0},
      {"-", false, 0},         {"$", false, 0},
      {"+-1", false, 0},       {" 1", false, 0},
      {"1 ", false, 0},        {"1.5", false, 0},
      {"$-1", false, 0},       {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No row expects 77, so a refused text must actively set the value to 0 and not just leave it
    // alone.
    int32_t value = 77;
    EXPECT_EQ(ParseNumber(c.text, value), c.ok);
    EXPECT_EQ(value, c.value);
  }
}

}  // namespace
