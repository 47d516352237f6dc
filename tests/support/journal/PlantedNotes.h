// Notes as a killed door leaves them, for tests of recovery and of mvbank.
#pragma once

#include <string>

#include "journal/Note.h"

namespace testing_support {

// A withdrawal of 10 from 30 on record 1 of bank_path by node 3, whose doors.tmp goes
// from "40" to "50" (staged under doors_tmp_token).
inline journal::Note WithdrawalOfTen(const std::string& bank_path, const std::string& doors_tmp_path,
                                     const std::string& doors_tmp_token) {
  journal::Note note;
  note.node = "3";
  note.bank_host_path = bank_path;
  note.record_index = 1;
  note.name = "JANE CALLER";
  note.balance_before = 30;
  note.balance_after = 20;
  note.event = "withdraw";
  note.node_time_before = 40;
  note.node_time_after = 50;
  note.files = {{doors_tmp_path, std::string("40"), "50", doors_tmp_token}};
  return note;
}

}  // namespace testing_support
