// The local ANSI interpreter as a named-state machine over a text window: text, the
// controls of state 0, and the cursor, erase and colour sequences after ESC[.
#include "doorkit/AnsiInterpreter.h"

#include <array>

namespace doorkit {

namespace {

constexpr char kESC = '\x1b';
constexpr char kNUL = '\x00';
constexpr char kBS = '\x08';
constexpr char kHT = '\x09';
constexpr char kFF = '\x0c';
constexpr char kDEL = '\x7f';
constexpr std::size_t kEscapeBufferMax = 255;

// ANSI colour digit d to PC colour: the red and blue bits exchanged (a self-inverse map).
constexpr uint8_t kSwapRedBlue[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Characters that state 0 hands to the window as glyphs: all but the interpreter's own
// controls and those the window gives a control meaning (CR, LF, BEL).
constexpr std::array<bool, 256> kPlainTable = [] {
  std::array<bool, 256> plain{};
  plain.fill(true);
  for (const unsigned char control : {0x00, 0x07, 0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x1B, 0x7F}) plain[control] = false;
  return plain;
}();

// The length of the run of plain characters at the front of text.
std::size_t PlainRun(std::string_view text) {
  std::size_t run = 0;
  while (run < text.size() && kPlainTable[static_cast<unsigned char>(text[run])]) ++run;
  return run;
}

// The length of the run of digits and ";" at the front of text.
std::size_t ParameterRun(std::string_view text) {
  std::size_t run = 0;
  while (run < text.size() && (IsDigit(text[run]) || text[run] == ';')) ++run;
  return run;
}

// Reads decimal digits from the front of the parameters, 16-bit with wrap; no digit gives 0.
uint16_t ReadNumber(std::string_view& params) {
  uint16_t value = 0;
  while (!params.empty() && IsDigit(params.front())) {
    value = static_cast<uint16_t>(value * 10 + (params.front() - '0'));
    params.remove_prefix(1);
  }
  return value;
}

bool TakeSemicolon(std::string_view& params) {
  if (params.empty() || params.front() != ';') return false;
  params.remove_prefix(1);
  return true;
}

bool StartsWithDigit(std::string_view params) { return !params.empty() && IsDigit(params.front()); }

uint8_t ApplySgr(uint8_t attr, uint16_t n) {
  if (n == 0) return 0x07;
  if (n == 1) return attr | 0x08;
  if (n == 5) return attr | 0x80;
  if (n >= 30 && n <= 37) return static_cast<uint8_t>((attr & 0xF8) | kSwapRedBlue[n - 30]);
  if (n >= 40 && n <= 47) return static_cast<uint8_t>((attr & 0x8F) | (kSwapRedBlue[n - 40] << 4));
  return attr;
}

}  // namespace

AnsiInterpreter::AnsiInterpreter(platform::screen::TextWindow& window) : window_(window) {
  escape_buffer_.reserve(kEscapeBufferMax);
}

void AnsiInterpreter::WriteChar(char c) {
  switch (state_) {
    case State::Normal: NormalChar(c); return;
    case State::AfterEsc: AfterEscChar(c); return;
    case State::AfterBracket: AfterBracketChar(c); return;
    case State::Parameters: ParametersChar(c); return;
  }
}

void AnsiInterpreter::Write(std::string_view text) {
  // Runs of plain text, whole sequences and runs of parameter characters are taken in
  // one go; every other character is one step of the machine.
  while (!text.empty()) {
    std::size_t taken = 0;
    if (state_ == State::Normal) {
      taken = PlainRun(text);
      if (taken != 0) {
        window_.WriteGlyphs(text.substr(0, taken));
      } else {
        taken = WholeSequence(text);
      }
    } else if (state_ == State::Parameters) {
      taken = ParameterRun(text);
      const std::size_t room = kEscapeBufferMax - escape_buffer_.size();
      escape_buffer_.append(text.substr(0, taken < room ? taken : room));
    }
    if (taken == 0) {
      WriteChar(text.front());
      taken = 1;
    }
    text.remove_prefix(taken);
  }
}

// ESC[ and what follows it, when the whole sequence is in text and its parameters fit
// the escape buffer: acted on as the steps of the machine would, without collecting it.
// Returns the characters taken, 0 when the machine has to take the sequence step by step.
std::size_t AnsiInterpreter::WholeSequence(std::string_view text) {
  if (text.size() < 3 || text[0] != kESC || text[1] != '[') return 0;
  if (!IsDigit(text[2])) {
    AfterBracketChar(text[2]);
    return 3;
  }
  const std::size_t params = ParameterRun(text.substr(2));
  if (2 + params >= text.size() || 2 + params > kEscapeBufferMax) return 0;
  FinalChar(text.substr(2, params), text[2 + params]);
  return 3 + params;
}

void AnsiInterpreter::Reset() {
  EndSequence();
  saved_col_ = 1;
  saved_row_ = 1;
}

// Cursor targets wrap as 8-bit values; one outside the window leaves the cursor alone.
void AnsiInterpreter::MoveTo(int col, int row) {
  window_.GotoXY(static_cast<uint8_t>(col), static_cast<uint8_t>(row));
}

void AnsiInterpreter::MoveBy(int delta_col, int delta_row) {
  MoveTo(window_.WhereX() + delta_col, window_.WhereY() + delta_row);
}

void AnsiInterpreter::EndSequence() {
  escape_buffer_.clear();
  state_ = State::Normal;
}

void AnsiInterpreter::NormalChar(char c) {
  switch (c) {
    case kESC:
      escape_buffer_.assign(1, kESC);
      state_ = State::AfterEsc;
      return;
    case kNUL:
      return;
    case kBS:
    case kDEL:
      if (window_.WhereX() != 1) window_.Write("\b \b");
      return;
    case kHT:
      do {
        window_.Write(' ');
      } while (window_.WhereX() % 8 != 1);
      return;
    case kFF:
      window_.ClrScr();
      return;
    default:
      window_.Write(c);
      return;
  }
}

void AnsiInterpreter::AfterEscChar(char c) {
  if (c == '[') {
    escape_buffer_.push_back('[');
    state_ = State::AfterBracket;
    return;
  }
  window_.Write(kESC);
  if (c == kESC) return;  // a new sequence starts with this ESC
  window_.Write(c);
  EndSequence();
}

void AnsiInterpreter::AfterBracketChar(char c) {
  switch (c) {
    case 'A': MoveBy(0, -1); break;
    case 'B': MoveBy(0, 1); break;
    case 'C': MoveBy(1, 0); break;
    case 'D': MoveBy(-1, 0); break;
    case 'H':
    case 'F': MoveTo(1, 1); break;
    case 'K': window_.ClrEol(); break;
    case 's':
      saved_col_ = static_cast<uint8_t>(window_.WhereX());
      saved_row_ = static_cast<uint8_t>(window_.WhereY());
      break;
    case 'u': MoveTo(saved_col_, saved_row_); break;
    default:
      if (IsDigit(c)) {
        escape_buffer_.push_back(c);
        state_ = State::Parameters;
        return;
      }
      break;  // anything else drops the sequence, c included
  }
  EndSequence();
}

void AnsiInterpreter::ParametersChar(char c) {
  if (IsDigit(c) || c == ';') {
    // A string of the system holds at most 255 characters; further ones are lost.
    if (escape_buffer_.size() < kEscapeBufferMax) escape_buffer_.push_back(c);
    return;
  }
  FinalChar(std::string_view(escape_buffer_).substr(2), c);
  EndSequence();
}

void AnsiInterpreter::FinalChar(std::string_view params, char final_char) {
  switch (final_char) {
    case 'A': MoveBy(0, -ReadNumber(params)); break;
    case 'B': MoveBy(0, ReadNumber(params)); break;
    case 'C': MoveBy(ReadNumber(params), 0); break;
    case 'D': MoveBy(-ReadNumber(params), 0); break;
    case 'H':
    case 'F': {
      const uint16_t row = ReadNumber(params);
      if (!TakeSemicolon(params)) {
        MoveTo(1, row);
      } else if (StartsWithDigit(params)) {
        MoveTo(ReadNumber(params), row);
      }
      break;
    }
    case 'J':
      if (ReadNumber(params) == 2) window_.ClrScr();
      break;
    case 'm': {
      uint8_t attr = window_.TextAttr();
      do {
        attr = ApplySgr(attr, ReadNumber(params));
      } while (TakeSemicolon(params));
      window_.SetTextAttr(attr);
      break;
    }
    default:
      break;
  }
}

}  // namespace doorkit
