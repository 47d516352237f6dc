// Lines of the small text files the hand-back forms read (DOOR.SYS): a line's place
// and text, its end (CR LF, CR or a lone LF) left out.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace door::handback {

// Where a line's text starts and how long it is.
struct LineSpan {
  std::size_t start = 0;
  std::size_t length = 0;
};

// Line `number` (from 1); nullopt past the last line.
std::optional<LineSpan> TextFileLineSpan(std::string_view text, std::size_t number);
std::optional<std::string_view> TextFileLine(std::string_view text, std::size_t number);

// The text without the blanks and tabs around it.
std::string_view TrimBlanks(std::string_view text);

}  // namespace door::handback
