// Reading a text file line by line by the kit's rules: lines end at CR LF, CR or a
// lone LF (or at CR only, for screen files); Ctrl-Z or the physical end ends the data;
// numbers are signed decimal or "$" hex in 32-bit range; a failed read is sticky until
// the file is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/DosFile.h"

namespace platform::dos {

// Where a line ends. Configuration and drop files may be written on Linux, so a lone
// LF ends their lines too. In a screen file a lone LF is a character of its own (art
// moves the cursor down with it), and only a CR ends the line.
enum class LineEnds { CrOrLf, CrOnly };

class TextFile {
 public:
  explicit TextFile(LineEnds line_ends = LineEnds::CrOrLf) : line_ends_(line_ends) {}
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Opens a DOS name for reading. False when it cannot be opened.
  bool Open(std::string_view dos_name);

  // One line as text, at most 255 characters; the rest of the line is skipped.
  // At the end of the data: empty text, no failure. After a failure: empty text.
  std::string ReadText();

  // Passes over everything up to and including the next line end.
  void SkipLine();

  // Passes over codes of 32 or less (line ends included), takes the next word (only
  // its first 32 characters count) as a number, then skips the rest of that line.
  // A word that is no number, or beyond 32-bit range, fails the file and yields 0.
  // At the end of the data: 0, no failure.
  int32_t ReadNumber();

  // Which file is open and how it stands (see DosFileStamp); false when not open or
  // the host cannot tell.
  bool Stamp(FileStamp& stamp) const;

  // True once the data has ended (Ctrl-Z or the physical end).
  bool AtEnd() const;

  // True after any failed read since Open; sticky.
  bool Failed() const;

  // Closes the file. False when the close failed.
  bool Close();

 private:
  // The next byte of the data, or -1 at its end (Ctrl-Z, physical end, read error).
  int Peek() const;
  void Advance();
  // Whether c ends a line under this file's rule.
  bool EndsLine(int c) const;
  // Consumes a line end (CR, CR LF, or a lone LF where that ends lines) if one stands
  // at the position.
  void SkipLineEnd();
  bool Fill() const;

  // A DOS handle (read-only, deny-none), so the file layer keeps its locks intact.
  LineEnds line_ends_;
  uint16_t handle_ = 0;
  bool open_ = false;
  mutable unsigned char buffer_[4096] = {};
  mutable size_t length_ = 0;
  mutable size_t position_ = 0;
  mutable bool ended_ = false;
  mutable bool failed_ = false;
};

// The number rule on its own, for texts that are not read from a file: an optional
// "+" or "-", then decimal digits or "$" and hex digits, within 32-bit range.
// Returns false (and value 0) for anything else, an empty text included.
bool ParseNumber(std::string_view text, int32_t& value);

}  // namespace platform::dos
