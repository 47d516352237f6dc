// Paging, editing and searching the bank records.
#include "editor/Browser.h"

#include <stdexcept>
#include <string>

#include "editor/EditorLog.h"
#include "editor/EditorScreen.h"
#include "editor/TimeInput.h"
#include "formats/BankPlace.h"
#include "journal/Recovery.h"
#include "platform/tui/PromptWindow.h"
#include "platform/tui/ScreenOps.h"
#include "platform/text/UpperCase.h"
#include "platform/tui/TuiKeys.h"

namespace editor {
namespace {

constexpr int kMaxInputChars = 255;

void OpenPrompt(platform::tui::PromptWindow& window, std::string_view title) {
  window.SetFrame(kPromptLeft, kPromptTop, kPromptRight, kPromptBottom, kBoxStyle);
  window.SetTitle(Cut255(std::string(title)));
  window.SetColours(kPromptAttr, kPromptAttr, kPromptAttr, kPromptAttr);
  window.Draw();
  platform::tui::HideMousePointer();
}


// Y or N in either case; the window stays until one of them is pressed.
bool AskYesNo(const std::string& name) {
  platform::tui::PromptWindow question;
  OpenPrompt(question, "Do you mean " + name + "?");
  for (;;) {
    const platform::tui::TuiKey key = platform::tui::WaitKey();
    if (key.extended) continue;
    const char answer = platform::text::UpCase(static_cast<char>(key.code));
    if (answer == 'Y') return true;
    if (answer == 'N') return false;
  }
}

// A name offers itself when it is not empty and contains the search text.
bool NameMatches(std::string_view name, std::string_view text) {
  return !name.empty() && name.find(text) != std::string_view::npos;
}

}  // namespace

Browser::Browser(BankFile& bank, const BankRecord& record) : bank_(bank), record_(record), bottom_(kCommandLine) {
  // A record held by another program: said on the bottom line while the editor waits.
  bank_.SetBusyNotice([this] {
    busy_shown_ = true;
    ShowBottomLine("     The record is busy: another program holds it. Waiting...");
  });
}

Browser::~Browser() { bank_.SetBusyNotice(nullptr); }

bool Browser::AtEnd() { return position_ >= bank_.RecordCount(); }

void Browser::Bottom(std::string_view text) {
  bottom_ = std::string(text);
  ShowBottomLine(text);
}

void Browser::RestoreBottomAfterBusy() {
  if (!busy_shown_) return;
  busy_shown_ = false;
  ShowBottomLine(bottom_);
}

void Browser::ShowBusyError(int32_t index) {
  RestoreBottomAfterBusy();
  ShowMessage("Error!", {"MINVAULT.DAT: record " + std::to_string(index + 1) + " is held by another program.",
                         "Nothing was changed; try again in a moment."});
}

bool Browser::ReadOrFail(int32_t index) {
  const bool read = bank_.ReadRecord(index, record_);
  RestoreBottomAfterBusy();
  if (!read) {
    if (bank_.LastFailureWasBusy()) {
      ShowBusyError(index);
      return false;
    }
    // Paging has no box of its own: the program ends with the run-time error report.
    throw std::runtime_error("I/O error 100 (disk read error) on MINVAULT.DAT, record " +
                             std::to_string(index));
  }
  position_ = index + 1;
  return true;
}

void Browser::Run() {
  for (;;) {
    ShowRecord(record_);
    const platform::tui::TuiKey key = platform::tui::WaitKey();
    // Cursor and function keys come as a whole and do nothing here.
    if (key.extended) continue;
    switch (platform::text::UpCase(static_cast<char>(key.code))) {
      case 'P': Previous(); break;
      case 'N': Next(); break;
      case 'E': Edit(); break;
      case 'S': Search(); break;
      case 'Q':
        Bottom(kVersionLine);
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
  if (ReadOrFail(current_ - 1)) --current_;
}

void Browser::Next() {
  if (AtEnd()) {
    ShowNotice("This is the last record.");
    return;
  }
  BlankFields(record_);
  if (ReadOrFail(position_)) ++current_;
}

bool Browser::StillTheSameBank() {
  if (bank_.StillTheNamedFile()) return true;
  if (bank_.Reopen() != BankOpenResult::kOpened) EndWithError("Error writing to file: MINVAULT.DAT");
  if (!bank_.ReadRecord(current_, record_)) {
    current_ = 0;
    if (!bank_.ReadRecord(current_, record_)) EndWithError("Error reading file: MINVAULT.DAT");
  }
  position_ = current_ + 1;
  ShowRecord(record_);
  ShowMessage(kNoticeTitle, {"MINVAULT.DAT was replaced while the editor ran.",
                             "The record is shown as it stands in the new file;",
                             "edit it again to change it there."});
  return false;
}

void Browser::Edit() {
  Bottom(kEditHelpLine);
  TimeInput input;
  for (;;) {
    platform::tui::PromptWindow prompt;
    OpenPrompt(prompt, "Edit Time Stored for " + record_.Name);
    input = ParseTimeInput(prompt.ReadLine(kMaxInputChars));
    if (input.kind == TimeInputKind::kInvalid) ShowNotice("** Invalid Input **");
    prompt.Dispose();
    if (input.kind != TimeInputKind::kInvalid) break;
  }
  if (input.kind == TimeInputKind::kValue && StillTheSameBank()) {
    int16_t time_before = 0;
    // A killed door's transaction is settled first, so the sysop's value stands.
    static_cast<void>(journal::RecoverOrphanedNotes(formats::BankDirectory()));
    const bool written = bank_.RewriteTimeStored(current_, input.value, record_, &time_before);
    RestoreBottomAfterBusy();
    if (written) {
      position_ = current_ + 1;
      // The record is on disk: now its line goes into the log.
      LogEdit(record_.Name, time_before, record_.TimeStored);
    } else if (bank_.LastFailureWasBusy()) {
      ShowBusyError(current_);
    } else {
      EndWithError("Error writing to file: MINVAULT.DAT");
    }
  }
  Bottom(kCommandLine);
  BlankTimeField();
}

// The records are read a batch at a time; the bottom line is blanked once, when the
// first record has been read, and stays so until the search ends.
void Browser::Search() {
  Bottom(kSearchHelpLine);
  platform::tui::PromptWindow window;
  OpenPrompt(window, "Search for String");
  const std::string text = platform::text::UpperStr(window.ReadLine(kMaxInputChars));

  const int32_t saved = current_;
  current_ = 0;
  position_ = 0;
  bool accepted = false;
  bool failed_busy = false;
  store::RecordBatch batch;
  while (!accepted) {
    const bool read = bank_.ReadBatch(position_, batch);
    RestoreBottomAfterBusy();
    if (!read) {
      if (!bank_.LastFailureWasBusy()) EndWithError("Error reading file: MINVAULT.DAT");
      failed_busy = true;
      break;
    }
    // A cut last record is no record.
    const size_t whole = batch.last_bytes == kBankRecordSize ? batch.count : batch.count - 1;
    if (whole == 0) break;
    if (position_ == 0) Bottom(std::string(79, ' '));
    for (size_t i = 0; i < whole && !accepted; ++i) {
      current_ = position_;
      ++position_;
      const RawBankRecord& raw = batch.records[i];
      const std::string_view name(reinterpret_cast<const char*>(raw.data() + 1), raw[0]);
      if (!NameMatches(name, text)) continue;
      record_ = DecodeBankRecord(raw);
      accepted = AskYesNo(record_.Name);
    }
    if (batch.at_end) break;
  }
  if (failed_busy) {
    ShowBusyError(position_);
    current_ = saved;
    if (!bank_.ReadRecord(current_, record_)) EndWithError("Error reading file: MINVAULT.DAT");
    position_ = current_ + 1;
  } else if (!accepted) {
    ShowMessage(kNoticeTitle, {"String Not Found", "End of data file."});
    current_ = saved;
    if (!bank_.ReadRecord(current_, record_)) EndWithError("Error reading file: MINVAULT.DAT");
    position_ = current_ + 1;
    ShowNotice("Sorry, user not found.");
  }
  Bottom(kCommandLine);
  window.Dispose();
}

}  // namespace editor
