// The editor's screen pieces over the toolkit.
#include "editor/EditorScreen.h"

#include "platform/Halt.h"
#include "platform/tui/MessageBox.h"
#include "platform/tui/ScreenOps.h"
#include "platform/tui/VirtualScreen.h"

namespace editor {
namespace {

platform::screen::ScreenBuffer& Screen() { return platform::screen::LocalScreen(); }

}  // namespace

std::string Cut255(std::string text) {
  if (text.size() > 255) text.resize(255);
  return text;
}

void ShowBottomLine(std::string_view text) {
  platform::tui::VirtualScreen line(kBottomLineAttr);
  line.WriteAt(1, platform::screen::kScreenRows, kBottomLineAttr, text);
  line.SlideOnto(Screen(), 1, platform::screen::kScreenRows, platform::screen::kScreenCols,
                 platform::screen::kScreenRows, platform::tui::SlideEffect::kInFromRight);
}

void DrawBackground() { platform::tui::ClearScreen(Screen(), kBackgroundAttr, kBackgroundChar); }

void DrawMainBox() {
  platform::tui::TitledBox(Screen(), kMainLeft, kMainTop, kMainRight, kMainBottom, kMainBorderAttr,
                           kMainTitleAttr, kMainInteriorAttr, kBoxStyle, kMainTitle);
  platform::tui::HideMousePointer();
  platform::tui::WriteAt(Screen(), kLabelCol, kNameRow, kLabelAttr, kNameLabel);
  platform::tui::WriteAt(Screen(), kLabelCol, kTimeRow, kLabelAttr, kTimeLabel);
}

void ShowRecord(const BankRecord& record) {
  platform::tui::WriteAt(Screen(), kNameCol, kNameRow, kValueAttr, std::string(33, ' '));
  platform::tui::WriteAt(Screen(), kTimeCol, kTimeRow, kValueAttr, std::string(17, ' '));
  platform::tui::WriteAt(Screen(), kNameCol, kNameRow, kValueAttr, record.Name);
  platform::tui::WriteAt(Screen(), kTimeCol, kTimeRow, kValueAttr, std::to_string(record.TimeStored));
}

void BlankFields(const BankRecord& record) {
  platform::tui::WriteAt(Screen(), kNameCol, kNameRow, kMainInteriorAttr, std::string(record.Name.size(), ' '));
  BlankTimeField();
}

void BlankTimeField() {
  platform::tui::WriteAt(Screen(), kTimeCol, kTimeRow, kMainInteriorAttr, std::string(11, ' '));
}

void ShowMessage(std::string_view title, const std::vector<std::string>& lines) {
  platform::tui::MessageBox box{std::string(title)};
  for (const std::string& line : lines) box.AddLine(line);
  box.Show();
}

void ShowNotice(std::string_view line) { ShowMessage(kNoticeTitle, {std::string(line)}); }

void EndWithBox(std::string_view title, const std::vector<std::string>& lines) {
  ShowMessage(title, lines);
  platform::tui::HideMousePointer();
  platform::tui::ClearScreen(Screen(), kClearedAttr, ' ');
  platform::tui::PlaceCursor(1, 1);
  platform::Halt(0);
}

void EndWithError(std::string_view message) { EndWithBox("Error!", {std::string(message)}); }

}  // namespace editor
