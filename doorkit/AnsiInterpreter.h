// The kit's local ANSI interpreter: a byte stream of text and ANSI sequences drawn on a
// text window. It holds its own escape buffer and saved cursor, so each screen (the
// door's console, a test's, a fuzz target's) can have an interpreter of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen/TextWindow.h"

namespace doorkit {

class AnsiInterpreter {
 public:
  explicit AnsiInterpreter(platform::screen::TextWindow& window);

  // One step of the interpreter for one character.
  void WriteChar(char c);
  // The characters of text in order, as WriteChar of each would draw them.
  void Write(std::string_view text);

  // Empties the escape buffer and puts the saved cursor back to 1,1 (start state).
  void Reset();

  platform::screen::TextWindow& Window() { return window_; }

 private:
  // The escape buffer's length was the interpreter's state: 0 normal, 1 after ESC,
  // 2 after ESC[, 3 or more while parameters are collected.
  enum class State { Normal, AfterEsc, AfterBracket, Parameters };

  std::size_t WholeSequence(std::string_view text);
  void NormalChar(char c);
  void AfterEscChar(char c);
  void AfterBracketChar(char c);
  void ParametersChar(char c);
  void FinalChar(std::string_view params, char final_char);
  void MoveTo(int col, int row);
  void MoveBy(int delta_col, int delta_row);
  void EndSequence();

  platform::screen::TextWindow& window_;
  State state_ = State::Normal;
  std::string escape_buffer_;  // the sequence so far, ESC and "[" included
  uint8_t saved_col_ = 1;
  uint8_t saved_row_ = 1;
};

}  // namespace doorkit
