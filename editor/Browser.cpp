// Paging, editing and searching the bank records.
#include "editor/Browser.h"

#include <stdexcept>
#include <string>

#include "editor/EditorLog.h"
#include "editor/EditorScreen.h"
#include "editor/TimeInput.h"
#include "journal/Recovery.h"
#include "platform/tui/PromptWindow.h"
#include "platform/tui/ScreenOps.h"
#include "platform/tui/TuiKeys.h"

namespace editor {
namespace tui = platform::tui;

namespace {

constexpr int kMaxInputChars = 255;

void OpenPrompt(tui::PromptWindow& window, std::string_view title) {
  window.SetFrame(kPromptLeft, kPromptTop, kPromptRight, kPromptBottom, kBoxStyle);
  window.SetTitle(Cut255(std::string(title)));
  window.SetColours(kPromptAttr, kPromptAttr, kPromptAttr, kPromptAttr);
  window.Draw();
  tui::HideMousePointer();
}

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Y or N in either case; the window stays until one of them is pressed.
bool AskYesNo(const std::string& name) {
  tui::PromptWindow question;
  OpenPrompt(question, "Do you mean " + name + "?");
  for (;;) {
    const tui::TuiKey key = tui::WaitKey();
    if (key.extended) continue;
    const char answer = UpperAscii(static_cast<char>(key.code));
    if (answer == 'Y') return true;
    if (answer == 'N') return false;
  }
}

// A name offers itself when it is not empty and contains the search text.
bool NameMatches(const std::string& name, const std::string& text) {
  return !name.empty() && name.find(text) != std::string::npos;
}

}  // namespace

Browser::Browser(BankFile& bank, const BankRecord& record) : bank_(bank), record_(record) {}

bool Browser::AtEnd() { return position_ >= bank_.RecordCount(); }

void Browser::ReadOrFail(int32_t index) {
  if (!bank_.ReadRecord(index, record_)) {
    // Paging has no box of its own: the program ends with the run-time error report.
    throw std::runtime_error("I/O error 100 (disk read error) on MINVAULT.DAT, record " +
                             std::to_string(index));
  }
  position_ = index + 1;
}

void Browser::Run() {
  for (;;) {
    ShowRecord(record_);
    const tui::TuiKey key = tui::WaitKey();
    // Cursor and function keys come as a whole and do nothing here.
    if (key.extended) continue;
    switch (UpperAscii(static_cast<char>(key.code))) {
      case 'P': Previous(); break;
      case 'N': Next(); break;
      case 'E': Edit(); break;
      case 'S': Search(); break;
      case 'Q':
        ShowBottomLine(kVersionLine);
        return;
      default: break;
    }
  }
}

void Browser::Previous() {
  if (current_ == 0) {
    ShowNotice("This is the first record.");
    return;
  }
  BlankFields(record_);
  --current_;
  ReadOrFail(current_);
}

void Browser::Next() {
  if (AtEnd()) {
    ShowNotice("This is the last record.");
    return;
  }
  BlankFields(record_);
  ++current_;
  ReadOrFail(position_);
}

void Browser::Edit() {
  ShowBottomLine(kEditHelpLine);
  TimeInput input;
  for (;;) {
    tui::PromptWindow prompt;
    OpenPrompt(prompt, "Edit Time Stored for " + record_.Name);
    input = ParseTimeInput(prompt.ReadLine(kMaxInputChars));
    if (input.kind == TimeInputKind::kInvalid) ShowNotice("** Invalid Input **");
    prompt.Dispose();
    if (input.kind != TimeInputKind::kInvalid) break;
  }
  if (input.kind == TimeInputKind::kValue) {
    int16_t time_before = 0;
    // A killed door's transaction is settled first, so the sysop's value stands.
    static_cast<void>(journal::RecoverOrphanedNotes("."));
    if (!bank_.RewriteTimeStored(current_, input.value, record_, &time_before)) {
      EndWithError("Error writing to file: MINVAULT.DAT");
    }
    position_ = current_ + 1;
    // The record is on disk: now its line goes into the log.
    LogEdit(record_.Name, time_before, record_.TimeStored);
  }
  ShowBottomLine(kCommandLine);
  BlankTimeField();
}

void Browser::Search() {
  ShowBottomLine(kSearchHelpLine);
  tui::PromptWindow window;
  OpenPrompt(window, "Search for String");
  std::string text = window.ReadLine(kMaxInputChars);
  for (char& c : text) c = UpperAscii(c);

  const int32_t saved = current_;
  current_ = 0;
  position_ = 0;
  bool accepted = false;
  while (!AtEnd() && !accepted) {
    if (!bank_.ReadRecord(position_, record_)) EndWithError("Error reading file: MINVAULT.DAT");
    ++position_;
    ShowBottomLine(std::string(79, ' '));
    if (NameMatches(record_.Name, text) && AskYesNo(record_.Name)) accepted = true;
    if (!accepted && !AtEnd()) ++current_;
  }
  if (!accepted) {
    ShowMessage(kNoticeTitle, {"String Not Found", "End of data file."});
    current_ = saved;
    if (!bank_.ReadRecord(current_, record_)) EndWithError("Error reading file: MINVAULT.DAT");
    position_ = current_ + 1;
    ShowNotice("Sorry, user not found.");
  }
  ShowBottomLine(kCommandLine);
  window.Dispose();
}

}  // namespace editor
