// Lines of the hand-back forms' text files (see TextLines.h).
#include "door/handback/TextLines.h"

namespace door::handback {

// Walks the text from its start for each request, counting line ends as it goes, and gives views
// into the caller's buffer, which must outlive them.
std::optional<LineSpan> TextFileLineSpan(std::string_view text, std::size_t number) {
  if (number == 0) return std::nullopt;
  std::size_t at = 0;
  std::size_t line = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    if (++line == number) return LineSpan{at, end - at};
    if (end < text.size() && text[end] == '\r') {
      ++end;
      // CR LF is taken as one end; otherwise its LF would count as an extra empty line.
      if (end < text.size() && text[end] == '\n') ++end;
    } else if (end < text.size()) {
      ++end;  // a lone LF
    }
    at = end;
  }
  return std::nullopt;
}

std::optional<std::string_view> TextFileLine(std::string_view text, std::size_t number) {
  const std::optional<LineSpan> span = TextFileLineSpan(text, number);
  if (!span) return std::nullopt;
  return text.substr(span->start, span->length);
}

std::string_view TrimBlanks(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  // Text of blanks alone must stop here, since substr with npos as its start throws.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace door::handback
