// Line-by-line reading of text files (configuration, drop files, screen files) by the
// kit's rules, and the number rule those files use. The file is read front to back
// through a small buffer; nothing here writes.
#include "platform/dos/TextFile.h"

#include "platform/dos/DosFile.h"

namespace platform::dos {
namespace {

constexpr int kCtrlZ = 0x1A;
constexpr int kCr = 0x0D;
constexpr int kLf = 0x0A;
constexpr size_t kMaxTextLength = 255;
constexpr size_t kMaxNumberWord = 32;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ParseNumber(std::string_view text, int32_t& value) {
  value = 0;
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return false;
  // The magnitude may reach 2^31 only for a negative number.
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit = base == 16 ? HexDigit(text[i]) : ((text[i] >= '0' && text[i] <= '9') ? text[i] - '0' : -1);
    if (digit < 0) return false;
    magnitude = magnitude * base + digit;
    if (magnitude > limit) return false;
  }
  value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

TextFile::~TextFile() { Close(); }

bool TextFile::Stamp(FileStamp& stamp) const {
  return open_ && DosFileStamp(handle_, stamp) == kErrNone;
}

bool TextFile::Open(std::string_view dos_name) {
  Close();
  failed_ = false;
  ended_ = false;
  length_ = 0;
  position_ = 0;
  uint16_t handle = 0;
  if (DosOpen(dos_name, kAccessRead | kShareDenyNone, handle) != kErrNone) return false;
  handle_ = handle;
  open_ = true;
  return true;
}

bool TextFile::Fill() const {
  if (ended_) return false;
  uint16_t got = 0;
  if (!open_ || DosRead(handle_, buffer_, sizeof buffer_, got) != kErrNone) {
    // Reading a file that is not open, or a read error, is a failed read.
    failed_ = true;
    ended_ = true;
    return false;
  }
  if (got == 0) {
    ended_ = true;
    return false;
  }
  length_ = got;
  position_ = 0;
  return true;
}

int TextFile::Peek() const {
  if (position_ >= length_ && !Fill()) return -1;
  const int c = buffer_[position_];
  if (c == kCtrlZ) {
    // Ctrl-Z ends the data for good, whatever follows it.
    ended_ = true;
    length_ = 0;
    position_ = 0;
    return -1;
  }
  return c;
}

void TextFile::Advance() {
  if (position_ < length_) ++position_;
}

bool TextFile::EndsLine(int c) const { return c == kCr || (c == kLf && line_ends_ == LineEnds::CrOrLf); }

void TextFile::SkipLineEnd() {
  const int c = Peek();
  if (c == kLf && line_ends_ == LineEnds::CrOrLf) {
    Advance();
  } else if (c == kCr) {
    Advance();
    if (Peek() == kLf) Advance();
  }
}

std::string TextFile::ReadText() {
  std::string text;
  if (failed_) return text;
  for (int c = Peek(); c >= 0 && !EndsLine(c); c = Peek()) {
    if (text.size() < kMaxTextLength) text.push_back(static_cast<char>(c));
    Advance();
  }
  SkipLineEnd();
  if (failed_) text.clear();
  return text;
}

void TextFile::SkipLine() {
  if (failed_) return;
  for (int c = Peek(); c >= 0 && !EndsLine(c); c = Peek()) Advance();
  SkipLineEnd();
}

int32_t TextFile::ReadNumber() {
  if (failed_) return 0;
  int c = Peek();
  while (c >= 0 && c <= ' ') {
    Advance();
    c = Peek();
  }
  if (c < 0) return 0;  // the end of the data (or a read error, which Failed shows)
  std::string word;
  for (; c > ' '; c = Peek()) {
    if (word.size() < kMaxNumberWord) word.push_back(static_cast<char>(c));
    Advance();
  }
  if (failed_) return 0;
  int32_t value = 0;
  if (!ParseNumber(word, value)) {
    failed_ = true;
    return 0;
  }
  SkipLine();
  return failed_ ? 0 : value;
}

bool TextFile::AtEnd() const { return Peek() < 0; }

bool TextFile::Failed() const { return failed_; }

bool TextFile::Close() {
  if (!open_) return true;
  open_ = false;
  length_ = 0;
  position_ = 0;
  ended_ = true;
  return DosClose(handle_) == kErrNone;
}

}  // namespace platform::dos
