// The node time file doors.tmp (see NodeTime.h). It is reached through plain POSIX
// calls on the host path of its DOS name, so the rewrite can be a rename.
#include "door/NodeTime.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "door/Menu.h"
#include "door/TransactionLog.h"
#include "doorkit/Session.h"
#include "platform/dos/DosPath.h"

namespace {

int16_t GetWord(const NodeRecordBytes& bytes, int offset) {
  return static_cast<int16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

void PutWord(NodeRecordBytes& bytes, int offset, int16_t value) {
  const auto word = static_cast<uint16_t>(value);
  bytes[offset] = static_cast<uint8_t>(word & 0xFF);
  bytes[offset + 1] = static_cast<uint8_t>(word >> 8);
}

// Owns one descriptor; closing is explicit where its result matters.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Reads exactly count bytes unless the file ends first; false on a read error.
bool ReadFull(int fd, uint8_t* buffer, std::size_t count, std::size_t& got) {
  got = 0;
  while (got < count) {
    const ssize_t n = ::read(fd, buffer + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteFull(int fd, const uint8_t* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd, buffer + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string DirectoryOf(const std::string& host_path) {
  const std::string::size_type slash = host_path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return host_path.substr(0, slash);
}

// The temporary file of a rewrite is named after this pattern; one that a killed door
// left behind is removed at the next start. Only this node's door writes here.
constexpr char kTempPrefix[] = ".doors.tmp.";
constexpr std::size_t kTempSuffixLength = 6;  // the XXXXXX of mkostemp

void RemoveLeftTemporaries(const std::string& directory) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return;  // nothing to tidy is no failure
  const std::size_t prefix_length = sizeof kTempPrefix - 1;
  while (const dirent* entry = ::readdir(dir)) {
    const std::size_t length = std::strlen(entry->d_name);
    if (length != prefix_length + kTempSuffixLength) continue;
    if (std::strncmp(entry->d_name, kTempPrefix, prefix_length) != 0) continue;
    ::unlinkat(::dirfd(dir), entry->d_name, 0);  // a file gone meanwhile is as good
  }
  ::closedir(dir);
}

// The new file gets the old one's permissions, so the host can still read it back.
mode_t ModeFor(const std::string& host_path) {
  struct stat info {};
  if (::stat(host_path.c_str(), &info) == 0) return info.st_mode & 07777;
  return 0644;
}

// Makes the rename itself durable. Some file systems refuse to sync a directory;
// the record is already flushed and in place then, so that is not a failure.
void SyncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  static_cast<void>(::fsync(fd));
  ::close(fd);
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
  Fd file(::open(host_path.c_str(), O_RDWR | O_CLOEXEC));
  if (file.get() < 0) FatalError(kFatalNodeRead);
  NodeRecordBytes bytes{};
  std::size_t got = 0;
  if (!ReadFull(file.get(), bytes.data(), bytes.size(), got) || got < bytes.size()) {
    FatalError(kFatalNodeRead);
  }
  if (!file.Close()) FatalError(kFatalNodeClose);
  NodeRecord = DecodeNodeRecord(bytes);
  RemoveLeftTemporaries(DirectoryOf(host_path));
}

bool NodeTimeFilePresent() {
  struct stat info {};
  return ::lstat(platform::dos::HostPath(NodeTimeFileName()).c_str(), &info) == 0;
}

void StartNodeTimeFromDropFile() {
  NodeRecord = NodeRecordData{};
  NodeRecord.NodeTime = Session.TimeLimit;
}

NodeWriteResult TryWriteNodeTime() {
  const std::string host_path = platform::dos::HostPath(NodeTimeFileName());
  const std::string directory = DirectoryOf(host_path);
  std::string temp_name = directory + "/" + kTempPrefix + "XXXXXX";
  std::vector<char> temp_template(temp_name.begin(), temp_name.end());
  temp_template.push_back('\0');

  Fd temp(::mkostemp(temp_template.data(), O_CLOEXEC));
  if (temp.get() < 0) return NodeWriteResult::kCreateFailed;
  temp_name = temp_template.data();

  const NodeRecordBytes bytes = EncodeNodeRecord(NodeRecord);
  NodeWriteResult result = NodeWriteResult::kWritten;
  if (::fchmod(temp.get(), ModeFor(host_path)) != 0) {
    result = NodeWriteResult::kCreateFailed;
  } else if (!WriteFull(temp.get(), bytes.data(), bytes.size()) || ::fsync(temp.get()) != 0) {
    result = NodeWriteResult::kWriteFailed;
  }
  if (!temp.Close() && result == NodeWriteResult::kWritten) result = NodeWriteResult::kCloseFailed;
  if (result == NodeWriteResult::kWritten && ::rename(temp_name.c_str(), host_path.c_str()) != 0) {
    result = NodeWriteResult::kCreateFailed;
  }
  if (result != NodeWriteResult::kWritten) {
    ::unlink(temp_name.c_str());  // the old file stays as it was
    return result;
  }
  SyncDirectory(directory);
  return result;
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
