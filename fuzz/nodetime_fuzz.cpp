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
  NodePath = fuzz::ScratchDosDir();
  NodeRecord = NodeRecordData{};
  const bool ended = fuzz::EndsProgram(ReadNodeTime);
  FUZZ_CHECK(ended == (size < static_cast<size_t>(kNodeRecordSize)));
  if (ended) return 0;
  const NodeRecordBytes bytes = EncodeNodeRecord(NodeRecord);
  FUZZ_CHECK(std::equal(bytes.begin(), bytes.end(), data));
  FUZZ_CHECK(NodeRecord.NodeTime == static_cast<int16_t>(data[0] | (data[1] << 8)));
  FUZZ_CHECK(NodeRecord.NodeFlags == data[kNodeFlagsOffset]);

  const int16_t minutes =
      size >= kNodeRecordSize + 2u ? static_cast<int16_t>(data[kNodeRecordSize] | (data[kNodeRecordSize + 1] << 8)) : 7;
  const bool logoff = size > kNodeRecordSize + 2u && (data[kNodeRecordSize + 2] & 1) != 0;
  const std::string before = handback::NodeRecordText(NodeRecord);
  const std::string after = handback::NodeRecordText(handback::NodeRecordAfter(NodeRecord, minutes, logoff));
  FUZZ_CHECK(before.size() == static_cast<size_t>(kNodeRecordSize) && after.size() == before.size());
  FUZZ_CHECK(std::equal(before.begin(), before.end(), data, [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));
  for (size_t i = 0; i < after.size(); ++i) {
    if (i == kNodeTimeOffset || i == kNodeTimeOffset + 1 || i == kNodeFlagsOffset) continue;
    FUZZ_CHECK(after[i] == before[i]);
  }
  const auto word = [](const std::string& record) {
    return static_cast<int16_t>(static_cast<uint8_t>(record[0]) | (static_cast<uint8_t>(record[1]) << 8));
  };
  FUZZ_CHECK(word(after) == static_cast<int16_t>(word(before) + minutes));
  const uint8_t flags = static_cast<uint8_t>(after[kNodeFlagsOffset]);
  FUZZ_CHECK(flags == (logoff ? (data[kNodeFlagsOffset] | kNodeFlagLogoff) : data[kNodeFlagsOffset]));
  return 0;
}
