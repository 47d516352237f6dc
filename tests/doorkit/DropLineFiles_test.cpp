// The line-oriented drop files: DOOR.SYS, DORINFO1.DEF, CALLINFO.BBS, SFDOORS.DAT,
// CHAIN.TXT and VORLAN.SYS read from a scratch directory into the session record, with
// the kit's messages for a missing file and a file that does not read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "doorkit/DoorInit.h"
#include "doorkit/DropFiles.h"
#include "doorkit/Session.h"
#include "platform/dos/DosFile.h"
#include "support/doorkit/DropScratch.h"

namespace {

using testing_support::DropFixtureLines;
using testing_support::DropScratch;
using testing_support::ReaderOutcome;
using testing_support::RunDropReader;

// One line-oriented drop file as the tests see it: its reader and the exact wording of its
// messages. Holding the differences between formats as data lets one loop drive the readers in
// turn, so a new format needs a row here, an entry in kLineFiles and a sample that
// DropFixtureLines knows by the same name.
struct LineFile {
  const char* type;
  void (*reader)();
  const char* name;             // as the sample and the messages spell it
  // Joined as text, directory, name, tail. For CALLINFO.BBS that gives " ERROR reading from file:
  // ", the directory, "CALLINFO.BBS" and "!". The wording is not uniform: DOOR.SYS has its own
  // text, and both it and DORINFO1.DEF end without the "!".
  const char* read_error_text;  // the reading message, before the path
  const char* read_error_tail;
  // Counted from 1, so users subtract 1 before indexing the sample lines. It has to name a line
  // the reader parses as a number, since text on a plain text line would simply be stored and no
  // message would come.
  int number_line;              // a line read as a number, to corrupt
};

const LineFile kDoorSys{"GAP", doorkit::ReadDoorSys, "DOOR.SYS", " ERROR: Could not read from file: ", "", 4};
const LineFile kDorinfo{"RBBS", doorkit::ReadDorinfo, "DORINFO1.DEF", " ERROR reading from file: ", "", 5};
const LineFile kCallinfo{"WC", doorkit::ReadCallinfo, "CALLINFO.BBS", " ERROR reading from file: ", "!", 4};
const LineFile kSfdoors{"SF", doorkit::ReadSfdoors, "SFDOORS.DAT", " ERROR reading from file: ", "!", 5};
const LineFile kChainTxt{"WWIV", doorkit::ReadChainTxt, "CHAIN.TXT", " ERROR reading from file: ", "!", 11};
const LineFile kVorlanSys{"VORLAN", doorkit::ReadVorlanSys, "VORLAN.SYS", " ERROR reading from file: ", "!",
                          4};
// Pointers rather than copies, so that a test can tell one format from another by address, as the
// empty-file check does with &kDorinfo.
const LineFile* const kLineFiles[] = {&kDoorSys, &kDorinfo, &kCallinfo, &kSfdoors, &kChainTxt, &kVorlanSys};

const char kSquare = static_cast<char>(254);

// The kit's messages open with character 254. The std::string(1, kSquare) form matters: adding the
// char to a literal would do pointer arithmetic instead of joining text.
std::string Message(const std::string& text) { return std::string(1, kSquare) + text; }

// Uses the name as spelled in the table, so it fits only files written to disk in that spelling. A
// test that writes another letter case has to build the expected text itself, as the door.sys one
// does.
std::string ReadErrorMessage(const LineFile& file, const DropScratch& scratch) {
  return Message(file.read_error_text + scratch.MessageDir() + file.name + file.read_error_tail);
}

// The wording is the same for the six formats, so unlike the reading message it needs nothing but
// the name from the table.
std::string NotFoundMessage(const LineFile& file, const DropScratch& scratch) {
  return Message(" ERROR: " + scratch.MessageDir() + file.name + " not found!");
}

// An empty exit_code means the reader returned to its caller. An exit with code 0 is still a
// failure here, because the kit ends the program with 0 after its own error messages; the captured
// screen is printed to show which message it was.
void ExpectReadOk(const ReaderOutcome& outcome) {
  EXPECT_FALSE(outcome.exit_code.has_value()) << "the reader ended the program:\n" << outcome.screen;
}

// The session fields a drop file carries.
struct Fields {
  std::string user_name, user_alias, user_city, user_phone;
  int16_t com_port;
  int32_t baud_rate;
  int16_t node_number, security_level, time_limit;
  bool ansi_on, error_correcting;
};

// Compares the global session record left by the last reader run, so it has to be called before
// another run. The checks are EXPECTs, so one wrong field does not hide the others, and the trace
// names the file concerned.
void ExpectFields(const Fields& want, const std::string& context) {
  SCOPED_TRACE(context);
  EXPECT_EQ(doorkit::Session.UserName, want.user_name);
  EXPECT_EQ(doorkit::Session.UserAlias, want.user_alias);
  EXPECT_EQ(doorkit::Session.UserCity, want.user_city);
  EXPECT_EQ(doorkit::Session.UserPhone, want.user_phone);
  EXPECT_EQ(doorkit::Session.ComPort, want.com_port);
  EXPECT_EQ(doorkit::Session.BaudRate, want.baud_rate);
  EXPECT_EQ(doorkit::Session.NodeNumber, want.node_number);
  EXPECT_EQ(doorkit::Session.SecurityLevel, want.security_level);
  EXPECT_EQ(doorkit::Session.TimeLimit, want.time_limit);
  EXPECT_EQ(doorkit::Session.AnsiOn, want.ansi_on);
  EXPECT_EQ(doorkit::Session.ErrorCorrecting, want.error_correcting);
}

// Fields no drop file touches keep their start values.
void ExpectUntouchedFields() {
  // These comparisons hold only when the run began with a fresh session record; a value left over
  // from an earlier run would fail here just like one the reader had set.
  EXPECT_EQ(doorkit::Session.FirstName, "");
  EXPECT_EQ(doorkit::Session.DoorName, "");
  EXPECT_EQ(doorkit::Session.BbsName, "");
  EXPECT_EQ(doorkit::Session.LockedBaud, 0);
  EXPECT_EQ(doorkit::Session.IrqOverride, 0);
  EXPECT_EQ(doorkit::Session.Multitasker, 0);
}

// The samples describe the same caller, so the rows differ just where a format lacks a field or
// derives it. Where a format has no separate alias the expected alias is the real name, and where
// it has no node the expected node is 1, not 0.
TEST(DropLineFiles, SampleFilesFillTheSession) {
  const struct {
    const LineFile* file;
    Fields want;
  } cases[] = {
      {&kDoorSys, {"JOHN SMITH", "JOHNNY", "SPRINGFIELD, IL", "217-555-0101", 1, 2400, 3, 50, 40, true, true}},
      // DORINFO1.DEF carries no phone, node or error correction.
      {&kDorinfo, {"JOHN SMITH", "JOHN SMITH", "SPRINGFIELD, IL", "", 1, 2400, 1, 50, 40, true, false}},
      {&kCallinfo, {"JOHN SMITH", "JOHN SMITH", "SPRINGFIELD, IL", "217-555-0101", 1, 2400, 3, 50, 40, true, true}},
      {&kSfdoors, {"JOHN SMITH", "JOHN SMITH", "", "", 1, 2400, 3, 50, 40, true, true}},
      // CHAIN.TXT gives 2400 seconds: 40 minutes.
      {&kChainTxt, {"JOHN SMITH", "JOHNNY", "", "", 1, 2400, 1, 50, 40, true, false}},
      {&kVorlanSys, {"JOHN SMITH", "JOHNNY", "", "", 1, 2400, 3, 50, 40, true, true}},
  };
  for (const auto& c : cases) {
    // A new scratch directory for each case, so a file from the case before cannot be the one that
    // is found.
    DropScratch scratch;
    scratch.WriteLines(c.file->name, DropFixtureLines(c.file->name));
    const ReaderOutcome outcome = RunDropReader(c.file->reader, scratch.DropPath());
    ExpectReadOk(outcome);
    ExpectFields(c.want, c.file->name);
    ExpectUntouchedFields();
  }
}

// The directory exists and holds another file, so the message must come from the name not matching
// and not from an unusable directory.
TEST(DropLineFiles, MissingFileGivesTheNotFoundMessage) {
  for (const LineFile* file : kLineFiles) {
    DropScratch scratch;
    scratch.WriteBytes("OTHER.SYS", "x\r\n");
    const ReaderOutcome outcome = RunDropReader(file->reader, scratch.DropPath());
    // exit_code is optional, and an empty optional does not equal 0. This one comparison therefore
    // proves both that the program ended and that its code was 0. It is an ASSERT, so the first
    // format to fail ends the whole test.
    ASSERT_EQ(outcome.exit_code, 0) << file->name;
    EXPECT_NE(outcome.screen.find(NotFoundMessage(*file, scratch)), std::string::npos)
        << file->name << "\n" << outcome.screen;
  }
}

TEST(DropLineFiles, MessagesNameTheFileAsTheHostHasIt) {
  // The BBS wrote door.sys in lower case; line 2 gave the directory with a slash, so
  // no backslash is added into the name shown.
  DropScratch scratch;
  std::vector<std::string> lines = DropFixtureLines("DOOR.SYS");
  lines[kDoorSys.number_line - 1] = "Local";
  scratch.WriteLines("door.sys", lines);
  // MessageDir() is passed as the path instead of DropPath(), so the directory goes in just as it
  // is expected to come out in the message.
  const ReaderOutcome outcome = RunDropReader(doorkit::ReadDoorSys, scratch.MessageDir());
  ASSERT_EQ(outcome.exit_code, 0);
  // Spelled out by hand because ReadErrorMessage would put in the table's "DOOR.SYS", while the
  // name expected here is the one on disk.
  EXPECT_NE(outcome.screen.find(Message(" ERROR: Could not read from file: " + scratch.MessageDir() + "door.sys")),
            std::string::npos)
      << outcome.screen;
}

// Runs the same corruption through each format, with number_line choosing the line. Only that line
// changes, so the message can be put down to the failed number and not to a damaged file.
TEST(DropLineFiles, NumberLineHoldingTextGivesTheReadingMessageAfterTheClose) {
  for (const LineFile* file : kLineFiles) {
    DropScratch scratch;
    std::vector<std::string> lines = DropFixtureLines(file->name);
    lines[file->number_line - 1] = "Local";
    scratch.WriteLines(file->name, lines);
    const ReaderOutcome outcome = RunDropReader(file->reader, scratch.DropPath());
    ASSERT_EQ(outcome.exit_code, 0) << file->name;
    EXPECT_NE(outcome.screen.find(ReadErrorMessage(*file, scratch)), std::string::npos)
        << file->name << "\n" << outcome.screen;
    // The message starts its own line with the two bells not shown.
    EXPECT_EQ(outcome.screen.find(kSquare), 0u) << file->name;
  }
}

// The sample is fetched by the table's spelling but written under on_disk, so the name on disk is
// the only thing that varies. On a host whose file names are case-sensitive the reader has to
// search the directory for a match.
TEST(DropLineFiles, FileNameIsFoundInAnyLetterCase) {
  const struct {
    const LineFile* file;
    const char* on_disk;
  } cases[] = {
      {&kDoorSys, "DOOR.SYS"},         {&kDoorSys, "door.sys"},       {&kDoorSys, "Door.Sys"},
      {&kDorinfo, "dorinfo1.def"},     {&kCallinfo, "CallInfo.BBS"},  {&kSfdoors, "sfdoors.dat"},
      {&kChainTxt, "chain.txt"},       {&kVorlanSys, "Vorlan.Sys"},   {&kVorlanSys, "vorlan.sys"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.on_disk);
    DropScratch scratch;
    scratch.WriteLines(c.on_disk, DropFixtureLines(c.file->name));
    const ReaderOutcome outcome = RunDropReader(c.file->reader, scratch.DropPath());
    ExpectReadOk(outcome);
    EXPECT_EQ(doorkit::Session.UserName, "JOHN SMITH");
  }
}

TEST(DropLineFiles, ReadOnlyFileIsRead) {
  // The kit only reads drop files, so a BBS may leave them read-only.
  DropScratch scratch;
  scratch.WriteLines("DOOR.SYS", DropFixtureLines("DOOR.SYS"));
  // Mode 0444 removes write permission from everyone, so a reader that asked for write access
  // would fail to open the file. Run as root the test proves less, since root is not held back by
  // the mode.
  ASSERT_EQ(chmod((scratch.Dir() / "DOOR.SYS").c_str(), 0444), 0);
  ExpectReadOk(RunDropReader(doorkit::ReadDoorSys, scratch.DropPath()));
}

TEST(DropLineFiles, FileHeldByAnotherProgram) {
  // A holder that only keeps others from writing lets the kit read; one that denies
  // reading keeps the file from the kit, which then counts it as missing.
  for (const uint8_t sharing : {platform::dos::kShareDenyWrite, platform::dos::kShareDenyRead}) {
    // Cast to int because a uint8_t would be printed as a character.
    SCOPED_TRACE(static_cast<int>(sharing));
    DropScratch scratch;
    scratch.WriteLines("DOOR.SYS", DropFixtureLines("DOOR.SYS"));
    uint16_t holder = 0;
    // The holder opens the file before the reader runs and keeps it open throughout, otherwise
    // there would be no sharing conflict to observe. Access and sharing are combined in one mode
    // byte.
    ASSERT_EQ(platform::dos::DosOpen((scratch.Dir() / "DOOR.SYS").string(), platform::dos::kAccessRead | sharing,
                                     holder),
              platform::dos::kErrNone);
    const ReaderOutcome outcome = RunDropReader(doorkit::ReadDoorSys, scratch.DropPath());
    // Closed before the outcome is looked at: the ASSERT below can leave the test early, and the
    // handle would then stay open.
    EXPECT_EQ(platform::dos::DosClose(holder), platform::dos::kErrNone);
    if (sharing == platform::dos::kShareDenyWrite) {
      ExpectReadOk(outcome);
    } else {
      // The refused open has to end in the not-found message, not in the reading message, although
      // the file is there.
      ASSERT_EQ(outcome.exit_code, 0);
      EXPECT_NE(outcome.screen.find(NotFoundMessage(kDoorSys, scratch)), std::string::npos) << outcome.screen;
    }
  }
}

// One sample file with some lines replaced, and what the session then holds.
struct Variation {
  const char* label;
  const LineFile* file;
  // Replacements only. The line count stays that of the sample, so lines not listed keep their
  // place and value.
  std::vector<std::pair<int, std::string>> lines;  // line number (from 1), new text
  // Called after the reader has run, whatever the outcome, and looks at the global session. Rows
  // with nothing to check still need an empty lambda, because calling an empty std::function
  // throws.
  std::function<void()> check;
  // When true, the row expects exit code 0 and the format's reading message; rows that leave it
  // out expect the reader to return.
  bool read_error = false;
};

// Writes the changed sample, runs the reader, judges the outcome and then runs the row's own
// check. The ASSERT inside returns from this function, so a row that misses its expected exit also
// stops the rows after it.
void RunVariations(const std::vector<Variation>& variations) {
  for (const Variation& v : variations) {
    SCOPED_TRACE(v.label);
    DropScratch scratch;
    std::vector<std::string> lines = DropFixtureLines(v.file->name);
    for (const auto& [number, text] : v.lines) lines.at(static_cast<std::size_t>(number - 1)) = text;
    scratch.WriteLines(v.file->name, lines);
    const ReaderOutcome outcome = RunDropReader(v.file->reader, scratch.DropPath());
    if (v.read_error) {
      ASSERT_EQ(outcome.exit_code, 0);
      EXPECT_NE(outcome.screen.find(ReadErrorMessage(*v.file, scratch)), std::string::npos) << outcome.screen;
    } else {
      ExpectReadOk(outcome);
    }
    // Also run after an expected reading error, which lets a row check what the session holds once
    // the reader has given up.
    v.check();
  }
}

// Port text, speed, graphics and error correction each have their own rule, and the graphics word
// has to be exactly "GR": lower case or a trailing blank turns ANSI off.
TEST(DropLineFiles, DoorSysConversions) {
  RunVariations({
      {"COM0: is local: the speed line is skipped, even when it is no number",
       &kDoorSys,
       {{1, "COM0:"}, {2, "Local"}},
       [] {
         EXPECT_EQ(doorkit::Session.ComPort, 0);
         EXPECT_EQ(doorkit::Session.BaudRate, 0);
         EXPECT_EQ(doorkit::Session.NodeNumber, 3);
         EXPECT_EQ(doorkit::Session.UserName, "JOHN SMITH");
       }},
      {"COM2: takes the speed",
       &kDoorSys,
       {{1, "COM2:"}, {2, "2400"}},
       [] {
         EXPECT_EQ(doorkit::Session.ComPort, 2);
         EXPECT_EQ(doorkit::Session.BaudRate, 2400);
       }},
      {"speed past 16 bits",
       &kDoorSys,
       {{2, "115200"}},
       [] { EXPECT_EQ(doorkit::Session.BaudRate, 115200); }},
      {"graphics in lower case", &kDoorSys, {{20, "gr"}}, [] { EXPECT_FALSE(doorkit::Session.AnsiOn); }},
      {"no graphics", &kDoorSys, {{20, "NG"}}, [] { EXPECT_FALSE(doorkit::Session.AnsiOn); }},
      {"graphics with a trailing blank",
       &kDoorSys,
       {{20, "GR "}},
       [] { EXPECT_FALSE(doorkit::Session.AnsiOn); }},
      {"no error correction", &kDoorSys, {{38, "N"}}, [] { EXPECT_FALSE(doorkit::Session.ErrorCorrecting); }},
      {"16-bit fields keep the low 16 bits",
       &kDoorSys,
       {{4, "65538"}, {15, "-1"}, {19, "70000"}},
       [] {
         // Numbers are read wider than the field and then cut: 65538 - 65536 = 2 and 70000 - 65536
         // = 4464, while -1 fits and stays -1. None of them counts as a reading error.
         EXPECT_EQ(doorkit::Session.NodeNumber, 2);
         EXPECT_EQ(doorkit::Session.SecurityLevel, -1);
         EXPECT_EQ(doorkit::Session.TimeLimit, 4464);
       }},
      {"a number line's first word counts",
       &kDoorSys,
       {{19, "  40 minutes left"}},
       [] { EXPECT_EQ(doorkit::Session.TimeLimit, 40); }},
      {"a blank line 15 takes line 16 and every later line one late",
       &kDoorSys,
       {{15, ""}, {20, "75"}},
       [] {
         EXPECT_EQ(doorkit::Session.SecurityLevel, 12);
         EXPECT_EQ(doorkit::Session.TimeLimit, 75);
         EXPECT_FALSE(doorkit::Session.AnsiOn);           // line 21
         EXPECT_EQ(doorkit::Session.UserAlias, "00:05");  // line 37
         EXPECT_TRUE(doorkit::Session.ErrorCorrecting);   // line 39
       }},
      {"a long name is cut at 255",
       &kDoorSys,
       {{10, std::string(300, 'N')}},
       [] {
         EXPECT_EQ(doorkit::Session.UserName, std::string(255, 'N'));
         // The 45 characters beyond 255 are dropped with the rest of their line. If they were left
         // for the next read, the city would hold them instead.
         EXPECT_EQ(doorkit::Session.UserCity, "SPRINGFIELD, IL");
       }},
  });
}

// The rules differ from DOOR.SYS in two ways: port 0 does not suppress the speed, and the name is
// put together from two lines and used as the alias too.
TEST(DropLineFiles, DorinfoConversions) {
  RunVariations({
      {"COM0 still takes the speed",
       &kDorinfo,
       {{4, "COM0"}, {5, "2400 BAUD,N,8,1"}},
       [] {
         EXPECT_EQ(doorkit::Session.ComPort, 0);
         // Only the first word of the line is the number, so the text after 2400 does no harm.
         EXPECT_EQ(doorkit::Session.BaudRate, 2400);
       }},
      {"COM2", &kDorinfo, {{4, "COM2"}}, [] { EXPECT_EQ(doorkit::Session.ComPort, 2); }},
      {"no graphics", &kDorinfo, {{10, "0"}}, [] { EXPECT_FALSE(doorkit::Session.AnsiOn); }},
      {"empty last name keeps the blank",
       &kDorinfo,
       {{8, ""}},
       [] {
         EXPECT_EQ(doorkit::Session.UserName, "JOHN ");
         EXPECT_EQ(doorkit::Session.UserAlias, "JOHN ");
       }},
      {"two long name halves are cut at 255",
       &kDorinfo,
       {{7, std::string(200, 'F')}, {8, std::string(200, 'L')}},
       [] {
         // The cut applies to the joined name, not to the halves: 200 characters, 1 blank and the
         // first 54 of the second half make 255.
         EXPECT_EQ(doorkit::Session.UserName, std::string(200, 'F') + " " + std::string(54, 'L'));
         EXPECT_EQ(doorkit::Session.UserAlias, doorkit::Session.UserName);
       }},
  });
}

// The speed line holds a code that is compared as text, not parsed. "3" gives 9600, but "3 " with
// a blank, "fast" and an empty line match no code and give 2400, while "5" and "7" give 0. None of
// these is a reading error.
TEST(DropLineFiles, CallinfoConversions) {
  const struct {
    const char* code;
    int32_t baud;
  } speeds[] = {{"0", 2400}, {"1", 300}, {"2", 1200}, {"3", 9600}, {"4", 19200}, {"5", 0},
                {"7", 0},    {"fast", 2400}, {"", 2400}, {"3 ", 2400}};
  std::vector<Variation> variations;
  for (const auto& s : speeds) {
    // Copied so that the lambda can hold it by value. The checks run later, in RunVariations, when
    // the loop's reference is gone.
    const int32_t baud = s.baud;
    variations.push_back(
        {s.code, &kCallinfo, {{2, s.code}}, [baud] { EXPECT_EQ(doorkit::Session.BaudRate, baud); }});
  }
  variations.push_back({"normal connection", &kCallinfo, {{33, "Normal Connection"}}, [] {
                          // Error correction is on unless the line reads exactly "Normal
                          // Connection". The next two rows show the consequence: an empty line or
                          // other letter case counts as error-correcting.
                          EXPECT_FALSE(doorkit::Session.ErrorCorrecting);
                        }});
  variations.push_back({"empty connection line", &kCallinfo, {{33, ""}}, [] {
                          EXPECT_TRUE(doorkit::Session.ErrorCorrecting);
                        }});
  variations.push_back({"connection in other letter case", &kCallinfo, {{33, "normal connection"}}, [] {
                          EXPECT_TRUE(doorkit::Session.ErrorCorrecting);
                        }});
  variations.push_back({"mono", &kCallinfo, {{6, "MONO"}}, [] { EXPECT_FALSE(doorkit::Session.AnsiOn); }});
  variations.push_back({"COM2", &kCallinfo, {{29, "COM2"}}, [] { EXPECT_EQ(doorkit::Session.ComPort, 2); }});
  RunVariations(variations);
}

// Graphics and error correction are words compared by exact case, so "True" leaves ANSI off. A
// local caller is given by zeros in both the speed and the port line.
TEST(DropLineFiles, SfdoorsConversions) {
  RunVariations({
      {"graphics in mixed case", &kSfdoors, {{10, "True"}}, [] { EXPECT_FALSE(doorkit::Session.AnsiOn); }},
      {"no error correction",
       &kSfdoors,
       {{21, "FALSE"}},
       [] { EXPECT_FALSE(doorkit::Session.ErrorCorrecting); }},
      {"local caller",
       &kSfdoors,
       {{5, "0"}, {6, "0"}},
       [] {
         EXPECT_EQ(doorkit::Session.BaudRate, 0);
         EXPECT_EQ(doorkit::Session.ComPort, 0);
       }},
      // After the failed read every later read yields 0 or empty text.
      {"speed line reading Local",
       &kSfdoors,
       {{5, "Local"}},
       [] {
         EXPECT_EQ(doorkit::Session.UserName, "JOHN SMITH");
         EXPECT_EQ(doorkit::Session.BaudRate, 0);
         EXPECT_EQ(doorkit::Session.ComPort, 0);
         EXPECT_EQ(doorkit::Session.TimeLimit, 0);
         EXPECT_FALSE(doorkit::Session.AnsiOn);
         EXPECT_EQ(doorkit::Session.SecurityLevel, 0);
         EXPECT_EQ(doorkit::Session.NodeNumber, 0);
       },
       true},
  });
}

TEST(DropLineFiles, ChainTxtConversions) {
  RunVariations({
      {"119 seconds", &kChainTxt, {{16, "119"}}, [] { EXPECT_EQ(doorkit::Session.TimeLimit, 1); }},
      {"120 seconds", &kChainTxt, {{16, "120"}}, [] { EXPECT_EQ(doorkit::Session.TimeLimit, 2); }},
      {"59 seconds", &kChainTxt, {{16, "59"}}, [] { EXPECT_EQ(doorkit::Session.TimeLimit, 0); }},
      {"40000 seconds", &kChainTxt, {{16, "40000"}}, [] { EXPECT_EQ(doorkit::Session.TimeLimit, 666); }},
      // WWIV 5 writes line 16 as "%8ld.00".
      {"seconds with a decimal fraction",
       &kChainTxt,
       {{16, "    2400.00"}},
       [] { EXPECT_EQ(doorkit::Session.TimeLimit, 40); }},
      {"a fraction is dropped",
       &kChainTxt,
       {{16, "179.99"}},
       [] { EXPECT_EQ(doorkit::Session.TimeLimit, 2); }},
      {"a word is no number of seconds", &kChainTxt, {{16, "12.x"}}, [] {}, true},
      {"two points", &kChainTxt, {{16, "12.0.0"}}, [] {}, true},
      {"no graphics", &kChainTxt, {{14, "0"}}, [] { EXPECT_FALSE(doorkit::Session.AnsiOn); }},
      {"local",
       &kChainTxt,
       {{20, "0"}, {21, "0"}},
       [] {
         EXPECT_EQ(doorkit::Session.BaudRate, 0);
         EXPECT_EQ(doorkit::Session.ComPort, 0);
       }},
  });
}

// The yes/no lines take a capital letter only: "y" is read as no, without a message. Port and
// speed are plain numbers here, with no "COM" text around them.
TEST(DropLineFiles, VorlanSysConversions) {
  RunVariations({
      {"graphics in lower case", &kVorlanSys, {{6, "y"}}, [] { EXPECT_FALSE(doorkit::Session.AnsiOn); }},
      {"error correction in lower case",
       &kVorlanSys,
       {{16, "y"}},
       [] { EXPECT_FALSE(doorkit::Session.ErrorCorrecting); }},
      {"port 2 at 14400",
       &kVorlanSys,
       {{12, "2"}, {13, "14400"}},
       [] {
         EXPECT_EQ(doorkit::Session.ComPort, 2);
         EXPECT_EQ(doorkit::Session.BaudRate, 14400);
       }},
  });
}

// The three fields checked stand on different lines, so a line end that was missed or counted
// twice would put the wrong text into at least one of them. The time limit is 40 for CHAIN.TXT as
// well, from 2400 seconds.
TEST(DropLineFiles, LinesEndingInLfOrCrAloneReadAsCrLf) {
  for (const LineFile* file : kLineFiles) {
    for (const char* line_end : {"\n", "\r"}) {
      DropScratch scratch;
      scratch.WriteLines(file->name, DropFixtureLines(file->name), line_end);
      const ReaderOutcome outcome = RunDropReader(file->reader, scratch.DropPath());
      ExpectReadOk(outcome);
      EXPECT_EQ(doorkit::Session.UserName, "JOHN SMITH") << file->name;
      EXPECT_EQ(doorkit::Session.TimeLimit, 40) << file->name;
      EXPECT_EQ(doorkit::Session.BaudRate, 2400) << file->name;
    }
  }
}

TEST(DropLineFiles, ShortFilesReadTheMissingLinesAsEmptyAndZero) {
  // DOOR.SYS of ten lines: the name is the last line read.
  DropScratch scratch;
  std::vector<std::string> lines = DropFixtureLines("DOOR.SYS");
  lines.resize(10);
  scratch.WriteLines("DOOR.SYS", lines);
  ExpectReadOk(RunDropReader(doorkit::ReadDoorSys, scratch.DropPath()));
  // Port, speed and node lie within the first ten lines and keep the sample's values. The lines
  // for security, time, graphics and error correction are gone, so the numbers read 0, and empty
  // text is not the word that turns a flag on.
  ExpectFields({"JOHN SMITH", "", "", "", 1, 2400, 3, 0, 0, false, false}, "ten lines");

  // Cut in the middle of a line, and data ended early by Ctrl-Z.
  for (const LineFile* file : kLineFiles) {
    std::string bytes;
    for (const std::string& line : DropFixtureLines(file->name)) bytes += line + "\r\n";
    // The first variant is half the file, wherever that falls; the second puts Ctrl-Z after 20
    // bytes and leaves the rest behind it. Each sample has to hold at least 20 bytes, or
    // substr(20) would throw.
    for (const std::string& cut : {bytes.substr(0, bytes.size() / 2), bytes.substr(0, 20) + "\x1A" + bytes.substr(20)}) {
      DropScratch cut_scratch;
      cut_scratch.WriteBytes(file->name, cut);
      const ReaderOutcome outcome = RunDropReader(file->reader, cut_scratch.DropPath());
      // Only a normal return is required, since which fields survive depends on where the cut
      // falls in each format.
      ExpectReadOk(outcome);
    }
  }

  // An empty file is no error either: every field reads as empty text or 0.
  for (const LineFile* file : kLineFiles) {
    DropScratch empty;
    empty.WriteBytes(file->name, "");
    ExpectReadOk(RunDropReader(file->reader, empty.DropPath()));
    // DORINFO1.DEF joins its two empty name lines with a blank.
    EXPECT_EQ(doorkit::Session.UserName, file == &kDorinfo ? " " : "") << file->name;
    EXPECT_EQ(doorkit::Session.TimeLimit, 0) << file->name;
  }
}

TEST(DropLineFiles, BinaryDataEndsCleanlyOrReads) {
  // Random bytes, long lines without an end and every byte value: each reader either
  // returns or ends the program with code 0; its strings stay within 255 characters.
  std::mt19937 random(1234);
  std::vector<std::string> contents;
  for (int i = 0; i < 20; ++i) {
    // Lengths run from 0 to 3999, so an empty file can come up too.
    std::string bytes(static_cast<std::size_t>(random() % 4000), '\0');
    for (char& c : bytes) c = static_cast<char>(random() % 256);
    contents.push_back(bytes);
  }
  // Both runs are longer than 65535 bytes and have no line end. Where a number is read, the
  // letters are no number at all, and the nines are digits far beyond 32 bits.
  contents.push_back(std::string(70000, 'A'));
  contents.push_back(std::string(70000, '9'));
  std::string all_bytes;
  // Counted in an int, because a char could never reach 256 and the loop would not end.
  for (int b = 0; b < 256; ++b) all_bytes.push_back(static_cast<char>(b));
  contents.push_back(all_bytes);
  for (const LineFile* file : kLineFiles) {
    for (const std::string& bytes : contents) {
      // testing::Message is the framework's stream class; the bare name would mean the Message
      // function above.
      SCOPED_TRACE(testing::Message() << file->name << " holding " << bytes.size() << " bytes");
      DropScratch scratch;
      scratch.WriteBytes(file->name, bytes);
      const ReaderOutcome outcome = RunDropReader(file->reader, scratch.DropPath());
      if (outcome.exit_code) {
        EXPECT_EQ(*outcome.exit_code, 0);
        // An early end is accepted only together with the format's reading message, so leaving for
        // some other reason still fails the test.
        EXPECT_NE(outcome.screen.find(ReadErrorMessage(*file, scratch)), std::string::npos) << file->name;
      }
      // Checked whether or not the reader gave up, because strings stored before the failure have
      // to keep the limit as well.
      for (const std::string* text : {&doorkit::Session.UserName, &doorkit::Session.UserAlias,
                                      &doorkit::Session.UserCity, &doorkit::Session.UserPhone}) {
        EXPECT_LE(text->size(), 255u) << file->name;
      }
    }
  }
}

}  // namespace
