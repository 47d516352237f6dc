// The sockets' directory: its place, its creation and checks, and the socket names.
#include "host/attach/ConsoleDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "platform/file/UniqueFd.h"

namespace host::attach {

namespace {

// Either bit alone is enough to refuse a directory, so 0770 and 0702 both fail while 0755 passes;
// read and search rights are not looked at.
constexpr mode_t kGroupOrOthersWrite = S_IWGRP | S_IWOTH;
// Node numbers are 16-bit signed in the door.
constexpr int kMinNode = -32768;
constexpr int kMaxNode = 32767;

std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Takes one to nine characters, so the largest value, 999999999, fits a 32-bit int. Leading zeros
// are accepted ("007" gives 7).
std::optional<int> ParseNumber(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so "12x" parses as 12; comparing end
  // with the text's end refuses it. It also reads a minus sign, which the last test turns away.
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

}  // namespace

// Unlike the parent, the directory itself must belong to own_uid; one owned by root is refused
// unless own_uid is 0.
DirectoryProblem CheckSocketDirectory(const struct stat& attributes, uid_t own_uid) {
  if (!S_ISDIR(attributes.st_mode)) return DirectoryProblem::NotADirectory;
  if (attributes.st_uid != own_uid) return DirectoryProblem::WrongOwner;
  if ((attributes.st_mode & kGroupOrOthersWrite) != 0) return DirectoryProblem::WritableByOthers;
  return DirectoryProblem::None;
}

DirectoryProblem CheckParentDirectory(const struct stat& attributes, uid_t own_uid) {
  if (!S_ISDIR(attributes.st_mode)) return DirectoryProblem::NotADirectory;
  if (attributes.st_uid != own_uid && attributes.st_uid != 0) return DirectoryProblem::WrongOwner;
  // In a sticky directory only an entry's owner, the directory's owner or root may rename or
  // remove it, so mode 1777 passes where 0777 and 0775 fail.
  if ((attributes.st_mode & kGroupOrOthersWrite) != 0 && (attributes.st_mode & S_ISVTX) == 0) {
    return DirectoryProblem::WritableByOthers;
  }
  return DirectoryProblem::None;
}

std::string DescribeProblem(DirectoryProblem problem) {
  switch (problem) {
    case DirectoryProblem::None: return "usable";
    case DirectoryProblem::NotADirectory: return "is not a directory (or is a symbolic link)";
    case DirectoryProblem::WrongOwner: return "belongs to another user";
    case DirectoryProblem::WritableByOthers: return "may be written by group or others";
    case DirectoryProblem::Missing: return "does not exist";
    case DirectoryProblem::Unusable: return "cannot be created or opened";
  }
  return "cannot be used";
}

std::string SocketDirectoryPath(uid_t own_uid) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An unset, empty or relative value falls through to /tmp; a relative one would name a different
  // place for each working directory.
  if (runtime != nullptr && runtime[0] == '/') {
    std::string base(runtime);
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/minvault";
  }
  return "/tmp/minvault-" + std::to_string(own_uid);
}

SocketDirectory OpenSocketDirectory(bool create) {
  const uid_t own_uid = geteuid();
  SocketDirectory result{SocketDirectoryPath(own_uid), DirectoryProblem::None};
  struct stat parent {};
  if (stat(ParentOf(result.path).c_str(), &parent) != 0) {
    result.problem = DirectoryProblem::Missing;
    return result;
  }
  result.problem = CheckParentDirectory(parent, own_uid);
  if (result.problem != DirectoryProblem::None) return result;
  if (create && mkdir(result.path.c_str(), 0700) != 0 && errno != EEXIST) {
    result.problem = DirectoryProblem::Unusable;
    return result;
  }
  // O_NOFOLLOW: a symlink planted at the path is refused, never followed. O_PATH:
  // its attributes are read without the right to list it.
  platform::file::UniqueFd directory(
      open(result.path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!directory.Valid()) {
    if (errno == ENOENT) {
      result.problem = DirectoryProblem::Missing;
    } else if (errno == ELOOP || errno == ENOTDIR) {
      result.problem = DirectoryProblem::NotADirectory;
    } else {
      result.problem = DirectoryProblem::Unusable;
    }
    return result;
  }
  struct stat attributes {};
  if (fstat(directory.Get(), &attributes) != 0) {
    result.problem = DirectoryProblem::Unusable;
    return result;
  }
  result.problem = CheckSocketDirectory(attributes, own_uid);
  return result;
}

std::string SocketFileName(int node, pid_t pid) {
  return "node-" + std::to_string(node) + "." + std::to_string(pid) + ".sock";
}

// Reverses SocketFileName: "node--5.812.sock" leaves the middle "-5.812", which gives node -5 and
// pid 812. The path keeps the name as found, so "node-007.812.sock" is node 7 but still opens
// under its own spelling.
std::optional<SocketEntry> ParseSocketFileName(std::string_view directory, std::string_view name) {
  constexpr std::string_view kPrefix = "node-";
  constexpr std::string_view kSuffix = ".sock";
  // At least one character must stand between prefix and suffix; this also keeps the length
  // subtraction below from wrapping around.
  if (name.size() <= kPrefix.size() + kSuffix.size()) return std::nullopt;
  if (name.substr(0, kPrefix.size()) != kPrefix || name.substr(name.size() - kSuffix.size()) != kSuffix) {
    return std::nullopt;
  }
  const std::string_view middle = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  // Splits at the first dot; a further one ends up in the pid text, where ParseNumber refuses it.
  const std::size_t dot = middle.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  // A drop file may give any 16-bit node number, negative ones included (node--5.<pid>).
  const std::string_view node_text = middle.substr(0, dot);
  const bool negative = !node_text.empty() && node_text[0] == '-';
  std::optional<int> node = ParseNumber(negative ? node_text.substr(1) : node_text);
  // "-0" is refused because SocketFileName writes node zero as "0".
  if (node && negative) node = *node == 0 ? std::nullopt : std::optional<int>(-*node);
  // The range is tested after the sign is applied, so -32768 is accepted and 32768 is not.
  if (node && (*node < kMinNode || *node > kMaxNode)) node = std::nullopt;
  const std::optional<int> pid = ParseNumber(middle.substr(dot + 1));
  if (!node || !pid || *pid == 0) return std::nullopt;
  SocketEntry entry;
  entry.node = *node;
  entry.pid = static_cast<pid_t>(*pid);
  entry.path = std::string(directory) + "/" + std::string(name);
  return entry;
}

std::vector<SocketEntry> ListSockets(const std::string& directory) {
  std::vector<SocketEntry> entries;
  DIR* listing = opendir(directory.c_str());
  // A directory that cannot be opened gives an empty list, the same as one without sockets.
  if (listing == nullptr) return entries;
  while (const dirent* entry = readdir(listing)) {
    std::optional<SocketEntry> parsed = ParseSocketFileName(directory, entry->d_name);
    if (!parsed) continue;
    struct stat attributes {};
    // lstat judges a symlink as a link, even if it points to a socket. A socket removed since
    // readdir returned its name fails here and is skipped.
    if (lstat(parsed->path.c_str(), &attributes) != 0 || !S_ISSOCK(attributes.st_mode)) continue;
    entries.push_back(std::move(*parsed));
  }
  closedir(listing);
  // readdir promises no order. Comparing numbers puts node 2 before node 10, which comparing names
  // would not.
  std::sort(entries.begin(), entries.end(), [](const SocketEntry& a, const SocketEntry& b) {
    return a.node != b.node ? a.node < b.node : a.pid < b.pid;
  });
  return entries;
}

bool ProcessAlive(pid_t pid) {
  // kill takes zero and negative ids as process groups, so they must not reach it.
  if (pid <= 0) return false;
  // Signal 0 delivers nothing and only tests the target. EPERM means the process exists but may
  // not be signalled by this user.
  return kill(pid, 0) == 0 || errno == EPERM;
}

namespace {

std::optional<uid_t> UidFromName(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned long value = 0;
  const auto [rest, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || rest != text.data() + text.size()) return std::nullopt;
  return static_cast<uid_t>(value);
}

// A socket directory of uid at path, when one stands there; appended to found.
void LookAt(const std::string& path, uid_t uid, uid_t own_uid, std::vector<OtherUserSockets>& found) {
  if (uid == own_uid) return;
  struct stat attributes {};
  if (lstat(path.c_str(), &attributes) != 0 || !S_ISDIR(attributes.st_mode) || attributes.st_uid != uid) return;
  OtherUserSockets other;
  other.uid = uid;
  other.path = path;
  DIR* listing = opendir(path.c_str());
  other.listed = listing != nullptr;
  if (listing != nullptr) closedir(listing);
  for (SocketEntry& entry : ListSockets(path)) {
    if (ProcessAlive(entry.pid)) other.sockets.push_back(std::move(entry));
  }
  if (other.listed && other.sockets.empty()) return;
  found.push_back(std::move(other));
}

}  // namespace

std::vector<OtherUserSockets> FindOtherUsersSockets(uid_t own_uid) {
  std::vector<OtherUserSockets> found;
  constexpr std::string_view kTmpPrefix = "minvault-";
  if (DIR* tmp = opendir("/tmp")) {
    while (const dirent* entry = readdir(tmp)) {
      const std::string_view name = entry->d_name;
      if (name.substr(0, kTmpPrefix.size()) != kTmpPrefix) continue;
      if (const std::optional<uid_t> uid = UidFromName(name.substr(kTmpPrefix.size()))) {
        LookAt("/tmp/" + std::string(name), *uid, own_uid, found);
      }
    }
    closedir(tmp);
  }
  if (DIR* run = opendir("/run/user")) {
    while (const dirent* entry = readdir(run)) {
      if (const std::optional<uid_t> uid = UidFromName(entry->d_name)) {
        LookAt("/run/user/" + std::string(entry->d_name) + "/minvault", *uid, own_uid, found);
      }
    }
    closedir(run);
  }
  std::sort(found.begin(), found.end(),
            [](const OtherUserSockets& a, const OtherUserSockets& b) { return a.uid != b.uid ? a.uid < b.uid : a.path < b.path; });
  return found;
}

}  // namespace host::attach
