// The toolkit's message box: a framed box centred on the screen and sized to its
// longest line, the title in its top border, the lines left-aligned, and one OK
// button under them; showing it waits for Enter or Esc and then restores the screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen/ScreenBuffer.h"

namespace platform::tui {

// The button, in the toolkit's markup: "~" switches the hot-key highlight on and off.
constexpr std::string_view kOkButton = "  ~O~K  ";

constexpr uint8_t kMessageBorderAttr = 0x3F;
constexpr uint8_t kMessageTitleAttr = 0x3E;
constexpr uint8_t kMessageTextAttr = 0x30;
constexpr uint8_t kMessageButtonAttr = 0x1F;
constexpr uint8_t kMessageHotKeyAttr = 0x1E;
constexpr int kMessageBoxStyle = 2;

// Where a message box stands: corners, and the first cells of its lines and button.
struct MessageBoxLayout {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int text_col = 0;
  int first_text_row = 0;
  int button_col = 0;
  int button_row = 0;
};

MessageBoxLayout LayoutMessageBox(std::string_view title, const std::vector<std::string>& lines);

// Writes text with "~" markup: the characters between two tildes in the hot attribute.
// Returns the number of cells written.
int WriteHotText(screen::ScreenBuffer& screen, int col, int row, uint8_t attr, uint8_t hot_attr,
                 std::string_view text);

class MessageBox {
 public:
  explicit MessageBox(std::string title, screen::ScreenBuffer& screen = screen::LocalScreen());

  void AddLine(std::string line);

  // Draws the box, waits for Enter or Esc (other keys are ignored), then puts back
  // what was beneath.
  void Show();

 private:
  void Draw(const MessageBoxLayout& layout);

  std::string title_;
  std::vector<std::string> lines_;
  screen::ScreenBuffer& screen_;
};

}  // namespace platform::tui
