// Prompt windows: the growing animation, the line input and the restore.
#include "platform/tui/PromptWindow.h"

#include <algorithm>

#include "platform/clock/Clock.h"
#include "platform/tui/TuiKeys.h"

namespace platform::tui {

// Draws a framed window over a saved piece of the screen and edits one line of text inside it. The
// frame, title and colours are stored first and take effect at the next Draw, which saves the
// cells beneath and animates the box. ReadLine then redraws the input field through DrawInput
// after each accepted key. Dispose, which the destructor also runs, puts the saved cells back, so
// the screen buffer must outlive the window.
PromptWindow::PromptWindow(screen::ScreenBuffer& screen) : screen_(screen) {}

PromptWindow::~PromptWindow() { Dispose(); }

void PromptWindow::SetFrame(int left, int top, int right, int bottom, int style) {
  left_ = left;
  top_ = top;
  // Keeps the frame at least 3 by 3, so there is an inside cell: left 10 with right 5 becomes
  // right 12.
  right_ = std::max(right, left + 2);
  bottom_ = std::max(bottom, top + 2);
  style_ = style;
}

void PromptWindow::SetTitle(std::string_view title) { title_ = std::string(title); }

void PromptWindow::SetColours(uint8_t border_attr, uint8_t title_attr, uint8_t interior_attr,
                              uint8_t input_attr) {
  border_attr_ = border_attr;
  title_attr_ = title_attr;
  interior_attr_ = interior_attr;
  input_attr_ = input_attr;
}

void PromptWindow::Draw() {
  // A window still standing is removed first, at the place it was drawn; otherwise the new save
  // would capture the old window as background.
  if (beneath_) beneath_->Restore();
  beneath_.emplace(screen_, left_, top_, right_, bottom_);

  // Boxes of growing size around the centre; the last step is the window itself.
  const int width = right_ - left_ + 1;
  const int height = bottom_ - top_ + 1;
  const int centre_col = left_ + width / 2;
  const int centre_row = top_ + height / 2;
  for (int step = 1; step < kGrowSteps; ++step) {
    // For columns 21 to 60 the width is 40 and the centre 41: step 1 gives a half width of 2 (39
    // to 43), step 7 gives 17 (24 to 58). Sizes never shrink, so each box covers the one before.
    const int half_width = std::max(1, width * step / kGrowSteps / 2);
    const int half_height = std::max(1, height * step / kGrowSteps / 2);
    const int box_left = std::max(left_, centre_col - half_width);
    const int box_right = std::min(right_, centre_col + half_width);
    const int box_top = std::max(top_, centre_row - half_height);
    const int box_bottom = std::min(bottom_, centre_row + half_height);
    FillRect(screen_, box_left + 1, box_top + 1, box_right - 1, box_bottom - 1, interior_attr_, ' ');
    DrawFrame(screen_, box_left, box_top, box_right, box_bottom, border_attr_, style_);
    clock::GetClock().Delay(kGrowStepMs);
  }
  TitledBox(screen_, left_, top_, right_, bottom_, border_attr_, title_attr_, interior_attr_,
            style_, title_);
  clock::GetClock().Delay(kGrowStepMs);
}

void PromptWindow::DrawInput(const std::string& text) {
  // The field runs from the input column to one blank before the right border; a
  // longer text shows its end, so the cursor after the last character stays inside.
  const int field_width = std::max(1, right_ - 1 - InputCol());
  const size_t shown = std::min(text.size(), static_cast<size_t>(field_width - 1));
  const std::string_view tail = std::string_view(text).substr(text.size() - shown);
  FillRect(screen_, InputCol(), InputRow(), InputCol() + field_width - 1, InputRow(),
           interior_attr_, ' ');
  WriteAt(screen_, InputCol(), InputRow(), input_attr_, tail);
  ShowCursorAt(InputCol() + static_cast<int>(shown), InputRow());
}

std::string PromptWindow::ReadLine(int max_chars) {
  std::string text;
  DrawInput(text);
  for (;;) {
    const TuiKey key = WaitKey();
    if (key.extended) continue;
    if (key.code == kKeyEnter) break;
    if (key.code == kKeyBackspace) {
      if (!text.empty()) text.pop_back();
    } else if (key.code >= 32 && key.code != 127) {
      if (static_cast<int>(text.size()) < max_chars) text.push_back(static_cast<char>(key.code));
    } else {
      continue;
    }
    DrawInput(text);
  }
  HideCursor();
  return text;
}

void PromptWindow::Dispose() {
  // An empty beneath_ means nothing is drawn, so repeated calls do nothing.
  if (!beneath_) return;
  beneath_->Restore();
  beneath_.reset();
}

}  // namespace platform::tui
