// The record browser: one bank record at a time in the main box; P and N page, E
// edits the stored minutes, S finds a user by part of the name, Q quits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "editor/EditorBank.h"

namespace editor {

class Browser {
 public:
  // The bank file is open and record 0 is in record.
  Browser(BankFile& bank, const BankRecord& record);
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // Runs until Q. Error boxes end the program from inside.
  void Run();

  int32_t CurrentRecord() const { return current_; }

 private:
  void Previous();
  void Next();
  void Edit();
  void Search();
  // Reads record index into the buffer. A record another program keeps locked is
  // told in an error box and false returned; any other failure is the run-time I/O
  // error.
  bool ReadOrFail(int32_t index);
  bool AtEnd();
  // The bottom line, kept so it can be shown again after a busy record's notice.
  void Bottom(std::string_view text);
  void RestoreBottomAfterBusy();
  void ShowBusyError(int32_t index);
  // Before a rewrite: a bank file replaced under the editor is opened anew and the
  // record shown as it stands there; false then, and nothing is written.
  bool StillTheSameBank();

  BankFile& bank_;
  BankRecord record_;
  int32_t current_ = 0;
  // The record the file stands at: the one after the record last read or written.
  int32_t position_ = 1;
  std::string bottom_;
  bool busy_shown_ = false;
};

}  // namespace editor
