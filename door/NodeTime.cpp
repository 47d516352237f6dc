// The node time file doors.tmp (see NodeTime.h). It is reached through plain POSIX
// calls on the host path of its DOS name; the rewrite is the file layer's whole-file
// replace, which keeps the host's links to it intact.
#include "door/NodeTime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <string_view>

#include "door/FatalError.h"
#include "door/TransactionLog.h"
#include "doorkit/Session.h"
#include "platform/dos/DosPath.h"
#include "platform/dos/FileReplace.h"
#include "platform/dos/HostOpen.h"
#include "platform/file/FileCalls.h"

namespace door {

namespace {

int16_t GetWord(const NodeRecordBytes& bytes, int offset) {
  return static_cast<int16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

void PutWord(NodeRecordBytes& bytes, int offset, int16_t value) {
  const auto word = static_cast<uint16_t>(value);
  bytes[offset] = static_cast<uint8_t>(word & 0xFF);
  bytes[offset + 1] = static_cast<uint8_t>(word >> 8);
}

}  // namespace

NodeRecordData DecodeNodeRecord(const NodeRecordBytes& bytes) {
  NodeRecordData record;
  record.Image = bytes;
  record.NodeTime = GetWord(bytes, kNodeTimeOffset);
  record.HostWord = GetWord(bytes, kNodeHostWordOffset);
  record.NodeFlags = bytes[kNodeFlagsOffset];
  return record;
}

NodeRecordBytes EncodeNodeRecord(const NodeRecordData& record) {
  NodeRecordBytes bytes = record.Image;
  PutWord(bytes, kNodeTimeOffset, record.NodeTime);
  PutWord(bytes, kNodeHostWordOffset, record.HostWord);
  bytes[kNodeFlagsOffset] = record.NodeFlags;
  return bytes;
}

std::string NodeTimeFileName() { return NodePath + "doors.tmp"; }

void ReadNodeTime() {
  const std::string host_path = platform::dos::HostPath(NodeTimeFileName());
  // Read and write access, as the host expects the door to rewrite the file.
  // Only a regular file: a FIFO or a device in its place must not block the start.
  platform::dos::HostOpenResult opened =
      platform::dos::OpenHostFile(host_path, O_RDWR, 0, platform::dos::LinkPolicy::kFollowAny);
  if (!opened.Ok()) {
    FatalErrorMessage(kFatalNodeRead, FatalMessage(kFatalNodeRead) + " (" + platform::dos::DisplayPath(host_path) +
                                          ": " + platform::dos::HostOpenProblem(opened) + ")");
  }
  platform::file::UniqueFd& file = opened.fd;
  NodeRecordBytes bytes{};
  if (!platform::file::ReadExactlyAt(file.Get(), bytes.data(), bytes.size(), 0)) {
    FatalError(kFatalNodeRead);
  }
  if (!file.Close()) FatalError(kFatalNodeClose);
  NodeRecord = DecodeNodeRecord(bytes);
  platform::dos::RemoveReplaceLeftovers(host_path);
}

bool NodeTimeFilePresent() {
  struct stat info {};
  return platform::file::LinkStatus(platform::dos::HostPath(NodeTimeFileName()), info);
}

void StartNodeTimeFromDropFile() {
  NodeRecord = NodeRecordData{};
  NodeRecord.NodeTime = doorkit::Session.TimeLimit;
}

NodeWriteResult TryWriteNodeTime() { return TryWriteNodeImage(EncodeNodeRecord(NodeRecord)); }

NodeWriteResult TryWriteNodeImage(const NodeRecordBytes& bytes) {
  const std::string host_path = platform::dos::HostPath(NodeTimeFileName());
  return NodeWriteResultOf(platform::dos::ReplaceFileContents(
      host_path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

NodeWriteResult NodeWriteResultOf(platform::dos::ReplaceResult result) {
  using platform::dos::ReplaceResult;
  switch (result) {
    case ReplaceResult::kWritten:
      return NodeWriteResult::kWritten;
    case ReplaceResult::kWriteFailed:
      return NodeWriteResult::kWriteFailed;
    case ReplaceResult::kCloseFailed:
      return NodeWriteResult::kCloseFailed;
    case ReplaceResult::kCreateFailed:
    case ReplaceResult::kRefusedLink:
      break;
  }
  return NodeWriteResult::kCreateFailed;
}

void ReportNodeWriteFailure(NodeWriteResult result) {
  switch (result) {
    case NodeWriteResult::kCloseFailed:
      FatalError(kFatalNodeClose);
    case NodeWriteResult::kWriteFailed:
      // A failed write of the record is a run-time I/O error, without a message of
      // the door's own; the log still names it as the failed write of doors.tmp.
      LogFatalCode(kFatalNodeWrite);
      throw std::runtime_error("I/O error writing " + NodeTimeFileName());
    case NodeWriteResult::kCreateFailed:
    case NodeWriteResult::kWritten:
      break;
  }
  FatalError(kFatalNodeWrite);
}

void WriteNodeTime() {
  const NodeWriteResult result = TryWriteNodeTime();
  if (result != NodeWriteResult::kWritten) ReportNodeWriteFailure(result);
}

void MarkLogoff() { NodeRecord.NodeFlags = static_cast<uint8_t>(NodeRecord.NodeFlags | kNodeFlagLogoff); }

}  // namespace door
