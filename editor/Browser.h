// The record browser: one bank record at a time in the main box; P and N page, E
// edits the stored minutes, S finds a user by part of the name, Q quits.
#pragma once

#include <cstdint>

#include "editor/EditorBank.h"

namespace editor {

class Browser {
 public:
  // The bank file is open and record 0 is in record.
  Browser(BankFile& bank, const BankRecord& record);

  // Runs until Q. Error boxes end the program from inside.
  void Run();

  int32_t CurrentRecord() const { return current_; }

 private:
  void Previous();
  void Next();
  void Edit();
  void Search();
  // Reads record index into the buffer; a failure here is the run-time I/O error.
  void ReadOrFail(int32_t index);
  bool AtEnd();

  BankFile& bank_;
  BankRecord record_;
  int32_t current_ = 0;
  // The record the file stands at: the one after the record last read or written.
  int32_t position_ = 1;
};

}  // namespace editor
