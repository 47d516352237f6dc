// The node time file doors.tmp: the reader ends the program on a file shorter than one
// record; otherwise its fields come from the first 42 bytes and encoding the record
// gives those bytes back unchanged (every byte the door does not use is carried).
#include <algorithm>

#include "door/DoorState.h"
#include "door/NodeTime.h"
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
  return 0;
}
