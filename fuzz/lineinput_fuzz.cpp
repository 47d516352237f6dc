// The editor's line input: the prompt window's ReadLine on typed keys (the first input
// bytes place the window and give the length limit, the rest are BIOS key bytes, with
// Enter once they run out), then the edit prompt's rule for the typed minutes. The line
// holds what a plain model of the keys gives, the window shows its end, nothing
// outside the window changes and disposal restores the screen; the minutes rule takes
// exactly the digit strings of value 0-32767.
#include <cstring>

#include "editor/TimeInput.h"
#include "fuzz/FuzzSupport.h"
#include "platform/bios/LocalKeyboard.h"
#include "platform/tui/PromptWindow.h"

namespace {

// Serves the fuzz bytes as keys, then Enter for ever.
class InputKeys : public platform::bios::KeySource {
 public:
  InputKeys(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool KeyPressed() override { return true; }
  uint8_t ReadKey() override { return at_ < size_ ? data_[at_++] : 13; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// The line the keys should give: 0 and the next byte are one extended key.
std::string ModelLine(const uint8_t* keys, size_t size, size_t max_chars) {
  std::string line;
  for (size_t i = 0; i < size; ++i) {
    if (keys[i] == 0) { ++i; continue; }
    if (keys[i] == 13) return line;
    if (keys[i] == 8) { if (!line.empty()) line.pop_back(); continue; }
    if (keys[i] >= 32 && keys[i] != 127 && line.size() < max_chars) line.push_back(static_cast<char>(keys[i]));
  }
  return line;
}

bool SameCells(const platform::screen::ScreenBuffer& a, const platform::screen::ScreenBuffer& b, int col,
               int row) {
  return std::memcmp(&a.At(col, row), &b.At(col, row), sizeof(platform::screen::Cell)) == 0;
}

void CheckTimeRule(const std::string& text) {
  const editor::TimeInput input = editor::ParseTimeInput(text);
  const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  const std::string significant = digits ? text.substr(std::min(text.find_first_not_of('0'), text.size())) : "";
  const bool in_range = digits && significant.size() <= 5 && (significant.empty() || std::stoi(significant) <= 32767);
  if (text.empty()) FUZZ_CHECK(input.kind == editor::TimeInputKind::kEmpty);
  if (!text.empty()) FUZZ_CHECK((input.kind == editor::TimeInputKind::kValue) == in_range);
  if (in_range) FUZZ_CHECK(input.value == (significant.empty() ? 0 : std::stoi(significant)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > 2048) return 0;
  fuzz::InstallFakeClock();
  const int left = 1 + data[0] % 78, top = 1 + data[1] % 23;
  const int right = left + 2 + data[2] % (platform::screen::kScreenCols - left - 1), bottom = top + 2;
  const int max_chars = data[3];
  platform::screen::ScreenBuffer screen;
  for (int row = 1; row <= platform::screen::kScreenRows; ++row) {
    for (int col = 1; col <= platform::screen::kScreenCols; ++col)
      screen.At(col, row) = {uint8_t('A' + row), uint8_t(col)};
  }
  const platform::screen::ScreenBuffer before = screen;
  InputKeys keys(data + 4, size - 4);
  platform::bios::SetLocalKeyboard(&keys);
  std::string line;
  {
    platform::tui::PromptWindow prompt(screen);
    prompt.SetFrame(left, top, right, bottom, 1);
    prompt.SetTitle("Edit Time Stored");
    prompt.Draw();
    line = prompt.ReadLine(max_chars);
    for (int row = 1; row <= platform::screen::kScreenRows; ++row) {
      for (int col = 1; col <= platform::screen::kScreenCols; ++col) {
        if (col < left || col > right || row < top || row > bottom) FUZZ_CHECK(SameCells(screen, before, col, row));
      }
    }
    const size_t shown = std::min(line.size(), static_cast<size_t>(std::max(1, right - 1 - prompt.InputCol()) - 1));
    for (size_t i = 0; i < shown; ++i) {
      FUZZ_CHECK(screen.At(prompt.InputCol() + int(i), prompt.InputRow()).ch == uint8_t(line[line.size() - shown + i]));
    }
  }
  platform::bios::SetLocalKeyboard(nullptr);
  FUZZ_CHECK(line == ModelLine(data + 4, size - 4, static_cast<size_t>(max_chars)));
  for (int row = 1; row <= platform::screen::kScreenRows; ++row) {
    for (int col = 1; col <= platform::screen::kScreenCols; ++col)
      FUZZ_CHECK(SameCells(screen, before, col, row));
  }
  CheckTimeRule(line);
  return 0;
}
