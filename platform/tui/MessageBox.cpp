// Message boxes: layout, drawing, the acknowledging key wait and the restore.
#include "platform/tui/MessageBox.h"

#include <algorithm>
#include <utility>

#include "platform/tui/ScreenOps.h"
#include "platform/tui/TuiKeys.h"

namespace platform::tui {
namespace {

int VisibleLength(std::string_view markup) {
  return static_cast<int>(std::count_if(markup.begin(), markup.end(), [](char c) { return c != '~'; }));
}

}  // namespace

MessageBoxLayout LayoutMessageBox(std::string_view title, const std::vector<std::string>& lines) {
  int inner = VisibleLength(kOkButton);
  for (const std::string& line : lines) inner = std::max(inner, static_cast<int>(line.size()));
  // The title needs a corner and a line on each side to read as part of the border.
  inner = std::max(inner, static_cast<int>(title.size()) + 2);
  // One blank on each side of the text, one border column on each side.
  const int width = std::min(inner + 4, screen::kScreenCols);
  // Border, the lines, a blank row, the button row, border.
  const int height = std::min(static_cast<int>(lines.size()) + 4, screen::kScreenRows);

  MessageBoxLayout layout;
  layout.left = (screen::kScreenCols - width) / 2 + 1;
  layout.top = (screen::kScreenRows - height) / 2 + 1;
  layout.right = layout.left + width - 1;
  layout.bottom = layout.top + height - 1;
  layout.text_col = layout.left + 2;
  layout.first_text_row = layout.top + 1;
  layout.button_row = layout.bottom - 1;
  layout.button_col = layout.left + (width - VisibleLength(kOkButton)) / 2;
  return layout;
}

int WriteHotText(screen::ScreenBuffer& screen, int col, int row, uint8_t attr, uint8_t hot_attr,
                 std::string_view text) {
  bool hot = false;
  int written = 0;
  for (char c : text) {
    if (c == '~') {
      hot = !hot;
      continue;
    }
    WriteAt(screen, col + written, row, hot ? hot_attr : attr, std::string_view(&c, 1));
    ++written;
  }
  return written;
}

MessageBox::MessageBox(std::string title, screen::ScreenBuffer& screen)
    : title_(std::move(title)), screen_(screen) {}

void MessageBox::AddLine(std::string line) { lines_.push_back(std::move(line)); }

void MessageBox::Draw(const MessageBoxLayout& layout) {
  TitledBox(screen_, layout.left, layout.top, layout.right, layout.bottom, kMessageBorderAttr,
            kMessageTitleAttr, kMessageTextAttr, kMessageBoxStyle, title_);
  const int room = layout.right - layout.text_col;  // leaves the blank before the border
  for (size_t i = 0; i < lines_.size(); ++i) {
    const int row = layout.first_text_row + static_cast<int>(i);
    if (row >= layout.button_row - 1) break;
    std::string_view line = lines_[i];
    if (static_cast<int>(line.size()) > room) line = line.substr(0, static_cast<size_t>(room));
    WriteAt(screen_, layout.text_col, row, kMessageTextAttr, line);
  }
  WriteHotText(screen_, layout.button_col, layout.button_row, kMessageButtonAttr,
               kMessageHotKeyAttr, kOkButton);
}

void MessageBox::Show() {
  const MessageBoxLayout layout = LayoutMessageBox(title_, lines_);
  SavedRect beneath(screen_, layout.left, layout.top, layout.right, layout.bottom);
  Draw(layout);
  for (;;) {
    const TuiKey key = WaitKey();
    if (!key.extended && (key.code == kKeyEnter || key.code == kKeyEsc)) break;
  }
  beneath.Restore();
}

}  // namespace platform::tui
