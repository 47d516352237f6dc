// Notes as a killed door leaves them, for tests of recovery and of mvbank.
#pragma once

#include <zlib.h>

#include <cstdio>
#include <string>
#include <string_view>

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

// A note's text with one part replaced and its check line made to match the new text
// (the CRC-32 of all before that line), as if a door had written it so: a reader then
// judges its fields, not a torn write.
inline std::string EditedNote(std::string text, std::string_view from, std::string_view to) {
  text.replace(text.find(from), from.size(), to);
  const std::size_t check = text.find("\ncheck=") + 1;
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(check));
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08lx", static_cast<unsigned long>(crc));
  text.replace(check + 6, 8, digits);
  return text;
}

// A note's text as a door of the previous version wrote it: journal version 2, with
// neither pad nor check line.
inline std::string AsVersion2(std::string text) {
  text.replace(0, text.find('\n'), "minvault-journal 2");
  for (const char* key : {"\npad=", "\ncheck="}) {
    const std::size_t at = text.find(key);
    if (at != std::string::npos) text.erase(at, text.find('\n', at + 1) - at);
  }
  return text;
}

}  // namespace testing_support
