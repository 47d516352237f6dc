// Pieces the drop-file readers share: the field conversions (pure, so tests drive them
// alone) and the frame of a line-oriented drop file (existence test, open, line reads,
// close, and the kit's start-up messages for each failure).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/TextFile.h"

namespace doorkit {

// A number read into a 16-bit field keeps its low 16 bits, as a 16-bit store did.
int16_t Low16(int32_t number);

// The port of a "COMn" line: its fourth character alone, a digit giving that number,
// anything else (or a line shorter than four characters) 0. COM10 gives 1.
int16_t PortFromComLine(std::string_view line);

// A text converted to a number by the number rule; text that is no number gives 0.
int32_t NumberOrZero(std::string_view text);

// CALLINFO.BBS line 2: the speed code to bit/s. Codes outside the table leave the
// speed as it was, so `unchanged` is returned for them.
int32_t CallinfoSpeed(int32_t code, int32_t unchanged);

// CHAIN.TXT gives the remaining time in seconds; whole minutes, the remainder dropped.
// Values past the 16-bit range of a minute count are held at its limits rather than
// wrapped, so a long session never turns into a negative time limit.
int16_t MinutesFromSeconds(int32_t seconds);

// The names and messages of one line-oriented drop file.
struct TextDropFile {
  std::string_view exists_name;      // the name given to the existence test
  std::string_view open_name;        // the name opened for reading
  std::string_view shown_name;       // the name in the messages, upper case
  std::string_view read_error_lead;  // " ERROR reading from file: " or its variant
  std::string_view read_error_tail;  // "!" or nothing
};

// Reads a line-oriented drop file from DropPath front to back. The constructor runs
// the existence test and the open, ending the program with the matching message;
// Finish closes the file and ends the program with the reading message when any read
// or the close failed.
class DropLineReader {
 public:
  explicit DropLineReader(const TextDropFile& file);
  DropLineReader(const DropLineReader&) = delete;
  DropLineReader& operator=(const DropLineReader&) = delete;

  std::string Text();
  int32_t Number();
  // A number on a line of its own that may carry a decimal fraction ("1799.00", as
  // WWIV writes CHAIN.TXT line 16): its whole part; 0 at the end of the data.
  // Anything else fails the file.
  int32_t NumberWithFraction();
  void Skip(int line_count = 1);
  void Finish();

 private:
  TextDropFile file_;
  platform::dos::TextFile text_;
  bool fraction_failed_ = false;
};

// Why a drop file is not there to be read, as " (reason)" after a message: the host's
// reason, and for a missing file the drop file of another BBS type found in its place.
std::string DropProblemText(std::string_view dos_name);

}  // namespace doorkit
