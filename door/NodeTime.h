// The host's node time file doors.tmp: one 42-byte record read at start-up and
// written back after each transaction, every byte the door does not use carried
// through unchanged. Writing replaces the file atomically where that keeps the
// host's links to it, else rewrites it in place.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "door/DoorState.h"
#include "platform/dos/FileReplace.h"

namespace door {

using NodeRecordBytes = std::array<uint8_t, kNodeRecordSize>;

// The record's fields from its bytes, and its bytes from the fields laid over Image.
NodeRecordData DecodeNodeRecord(const NodeRecordBytes& bytes);
NodeRecordBytes EncodeNodeRecord(const NodeRecordData& record);

// NodePath followed directly by "doors.tmp".
std::string NodeTimeFileName();

// Loads NodeRecord; FatalError 2 when the file does not open or holds less than one
// record, 8 when it does not close.
void ReadNodeTime();

// True when doors.tmp exists (as any kind of file).
bool NodeTimeFilePresent();

// For a node that keeps no doors.tmp: NodeRecord starts from the drop file's minutes
// left (TimeLimit), with no host word and no flags.
void StartNodeTimeFromDropFile();

// How a rewrite went. On any failure the old file is left exactly as it was.
enum class NodeWriteResult {
  kWritten,
  kCreateFailed,  // no new file could be made or put in place
  kWriteFailed,   // the record could not be written or flushed
  kCloseFailed,
};

// How a whole-file replace went, as a rewrite of doors.tmp reports it.
NodeWriteResult NodeWriteResultOf(platform::dos::ReplaceResult result);

// Writes NodeRecord as the file's only record by the file layer's whole-file
// replace (platform/dos/FileReplace.h); a link refused there is kCreateFailed.
NodeWriteResult TryWriteNodeTime();
// The same for a record's bytes given whole (a planned change of doors.tmp).
NodeWriteResult TryWriteNodeImage(const NodeRecordBytes& bytes);

// Ends the program for a failed rewrite: FatalError 5 or 8, or the run-time I/O
// error for a failed write.
[[noreturn]] void ReportNodeWriteFailure(NodeWriteResult result);

// TryWriteNodeTime, ending the program on failure.
void WriteNodeTime();

// Sets the log-off request bit in memory; nothing is written.
void MarkLogoff();

}  // namespace door
