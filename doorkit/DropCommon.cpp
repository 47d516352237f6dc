// The drop-file conversions and the frame of the line-oriented drop files.
#include "doorkit/DropCommon.h"

#include <limits>

#include "doorkit/DoorInit.h"
#include "doorkit/DropFiles.h"
#include "doorkit/Session.h"
#include "platform/dos/HostOpen.h"

namespace doorkit {

int16_t Low16(int32_t number) {
  // Masking in unsigned arithmetic keeps the bit pattern whatever the sign: 65535 comes out as -1,
  // 40000 as -25536, and 70000 as 4464.
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(number) & 0xFFFFu));
}

int16_t PortFromComLine(std::string_view line) {
  // Keeps the index below inside the line; an empty or cut-off line gives port 0.
  if (line.size() < 4) return 0;
  const char digit = line[3];
  if (digit < '0' || digit > '9') return 0;
  return static_cast<int16_t>(digit - '0');
}

int32_t NumberOrZero(std::string_view text) {
  int32_t value = 0;
  // In ReadCallinfo a speed line that is no number therefore counts as code 0, which CallinfoSpeed
  // turns into 2400.
  if (!platform::dos::ParseNumber(text, value)) return 0;
  return value;
}

int32_t CallinfoSpeed(int32_t code, int32_t unchanged) {
  switch (code) {
    case 0: return 2400;
    case 1: return 300;
    case 2: return 1200;
    case 3: return 9600;
    case 4: return 19200;
    case 5: return 0;
    default: return unchanged;
  }
}

int16_t MinutesFromSeconds(int32_t seconds) {
  const int32_t minutes = seconds / 60;  // truncates toward zero, as div did
  // The first value held back is 1966080 seconds, which is 32768 minutes; 1799 seconds gives 29.
  if (minutes > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
  if (minutes < std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
  return static_cast<int16_t>(minutes);
}

// Only spaces are stripped, so a tab stays; text made of spaces alone comes back empty.
std::string TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

std::string DropProblemText(std::string_view dos_name) {
  std::string problem;
  if (platform::dos::HostFileReadable(dos_name, problem)) return "";
  // Another type's drop file is looked for only when this one is missing; a file that exists but
  // can't be read gets the host's reason alone.
  if (platform::dos::HostFileMissing(dos_name)) {
    const std::string other = DropFileOfAnotherType();
    if (!other.empty()) problem += "; " + other;
  }
  return " (" + problem + ")";
}

DropLineReader::DropLineReader(const TextDropFile& file) : file_(file) {
  const std::string path = Session.DropPath;
  // The names are appended with no separator added, so DropPath must already end in one.
  const std::string exists_name = path + std::string(file_.exists_name);
  if (!FileExists(exists_name)) {
    KitFatal(" ERROR: " + DropMessageName(file_.shown_name) + " not found!" + DropProblemText(exists_name));
  }
  const std::string open_name = path + std::string(file_.open_name);
  if (!text_.Open(open_name)) {
    KitFatal(" ERROR opening file:  " + DropMessageName(file_.shown_name) + "!" + DropProblemText(open_name));
  }
}

std::string DropLineReader::Text() { return Cut255(text_.ReadText()); }

int32_t DropLineReader::Number() { return text_.ReadNumber(); }

int32_t DropLineReader::NumberWithFraction() {
  const std::string word = TrimBlanks(text_.ReadText());
  // At the end of the data a number reads as 0, as every number of a drop file does.
  if (word.empty() && text_.AtEnd()) return 0;
  // For "1799.00" the point is at 4, the fraction "00" and the value 1799. Without a point the
  // whole word is parsed, and an empty fraction passes the digit test.
  const std::string::size_type point = word.find('.');
  const std::string fraction = point == std::string::npos ? std::string() : word.substr(point + 1);
  int32_t value = 0;
  const bool digits_only = fraction.find_first_not_of("0123456789") == std::string::npos;
  // The failure is only remembered here; reading goes on until Finish reports it.
  if (!digits_only || !platform::dos::ParseNumber(word.substr(0, point), value)) fraction_failed_ = true;
  return value;
}

void DropLineReader::Skip(int line_count) {
  for (int i = 0; i < line_count; ++i) text_.SkipLine();
}

// Every reader must end with this call, since the read methods themselves never stop the program
// on bad data.
void DropLineReader::Finish() {
  // The outcome of the reads is asked for only after the close, so a failed read
  // still lets the file be closed first.
  const bool read_failed = text_.Failed() || fraction_failed_;
  const bool closed = text_.Close();
  if (read_failed || !closed) {
    KitFatal(std::string(file_.read_error_lead) + DropMessageName(file_.shown_name) +
             std::string(file_.read_error_tail));
  }
}

}  // namespace doorkit
