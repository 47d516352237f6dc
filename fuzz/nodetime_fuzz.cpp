// The node time file doors.tmp: the reader ends the program on a file shorter than one
// record; otherwise its fields come from the first 42 bytes and encoding the record
// gives those bytes back unchanged (every byte the door does not use is carried). The
// doorstmp form's planned record after a move (the minutes from the bytes after the
// record, when there are any) differs from them only in the node time, by exactly the
// minutes, and in the log-off bit when asked.
#include <algorithm>

#include "door/DoorState.h"
#include "door/NodeTime.h"
#include "door/handback/DoorsTmpForm.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024) return 0;
  fuzz::WriteScratchFile("doors.tmp", fuzz::AsText(data, size));
  door::NodePath = fuzz::ScratchDosDir();
  door::NodeRecord = door::NodeRecordData{};
  const bool ended = fuzz::EndsProgram(door::ReadNodeTime);
  FUZZ_CHECK(ended == (size < static_cast<size_t>(door::kNodeRecordSize)));
  if (ended) return 0;
  const door::NodeRecordBytes bytes = door::EncodeNodeRecord(door::NodeRecord);
  FUZZ_CHECK(std::equal(bytes.begin(), bytes.end(), data));
  FUZZ_CHECK(door::NodeRecord.NodeTime == static_cast<int16_t>(data[0] | (data[1] << 8)));
  FUZZ_CHECK(door::NodeRecord.NodeFlags == data[door::kNodeFlagsOffset]);

  const int16_t minutes =
      size >= door::kNodeRecordSize + 2u
          ? static_cast<int16_t>(data[door::kNodeRecordSize] | (data[door::kNodeRecordSize + 1] << 8))
          : 7;
  const bool logoff = size > door::kNodeRecordSize + 2u && (data[door::kNodeRecordSize + 2] & 1) != 0;
  const std::string before = door::handback::NodeRecordText(door::NodeRecord);
  const std::string after =
      door::handback::NodeRecordText(door::handback::NodeRecordAfter(door::NodeRecord, minutes, logoff));
  FUZZ_CHECK(before.size() == static_cast<size_t>(door::kNodeRecordSize) && after.size() == before.size());
  FUZZ_CHECK(std::equal(before.begin(), before.end(), data, [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));
  for (size_t i = 0; i < after.size(); ++i) {
    if (i == door::kNodeTimeOffset || i == door::kNodeTimeOffset + 1 || i == door::kNodeFlagsOffset) continue;
    FUZZ_CHECK(after[i] == before[i]);
  }
  const auto word = [](const std::string& record) {
    return static_cast<int16_t>(static_cast<uint8_t>(record[0]) | (static_cast<uint8_t>(record[1]) << 8));
  };
  FUZZ_CHECK(word(after) == static_cast<int16_t>(word(before) + minutes));
  const uint8_t flags = static_cast<uint8_t>(after[door::kNodeFlagsOffset]);
  FUZZ_CHECK(flags == (logoff ? (data[door::kNodeFlagsOffset] | door::kNodeFlagLogoff)
                              : data[door::kNodeFlagsOffset]));
  return 0;
}
