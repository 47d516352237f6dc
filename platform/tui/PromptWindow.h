// The toolkit's prompt window: a framed, titled window that opens with a growing
// animation from its centre, takes a line of input with echo, and on disposal puts
// back what was beneath it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/screen/ScreenBuffer.h"
#include "platform/tui/ScreenOps.h"

namespace platform::tui {

constexpr uint32_t kGrowStepMs = 10;
constexpr int kGrowSteps = 8;

class PromptWindow {
 public:
  explicit PromptWindow(screen::ScreenBuffer& screen = screen::LocalScreen());
  ~PromptWindow();
  PromptWindow(const PromptWindow&) = delete;
  PromptWindow& operator=(const PromptWindow&) = delete;

  void SetFrame(int left, int top, int right, int bottom, int style);
  void SetTitle(std::string_view title);
  // Border, title, interior, and the typed text.
  void SetColours(uint8_t border_attr, uint8_t title_attr, uint8_t interior_attr,
                  uint8_t input_attr);

  // Saves what is beneath, grows the window from its centre and draws it.
  void Draw();

  // Reads one line in the window: typed characters are echoed, Backspace erases the
  // last one, Enter ends the line; at most max_chars characters. Extended keys and
  // other control keys are ignored. The cursor stands at the end of the text.
  std::string ReadLine(int max_chars);

  // Puts back what was beneath; a window that was not drawn leaves the screen alone.
  void Dispose();

  int InputCol() const { return left_ + 2; }
  int InputRow() const { return top_ + 1; }

 private:
  void DrawInput(const std::string& text);

  screen::ScreenBuffer& screen_;
  int left_ = 1, top_ = 1, right_ = screen::kScreenCols, bottom_ = 3, style_ = 1;
  std::string title_;
  uint8_t border_attr_ = 0x1F, title_attr_ = 0x1F, interior_attr_ = 0x1F, input_attr_ = 0x1F;
  std::optional<SavedRect> beneath_;
};

}  // namespace platform::tui
