// Link resolution under the trusted-link rule (see TrustedLinks.h): a walk over the
// path's parts with lstat, splicing in the target of each trusted link, as realpath
// does, but refusing at the first link neither the directory's owner nor we own.
#include "platform/dos/TrustedLinks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <vector>

namespace platform::dos {
namespace {

// The kernel's own limit on links followed in one lookup.
constexpr int kMaxLinkHops = 40;

std::deque<std::string> SplitParts(const std::string& path) {
  std::deque<std::string> parts;
  std::string::size_type start = 0;
  while (start <= path.size()) {
    const std::string::size_type slash = path.find('/', start);
    const std::string::size_type end = slash == std::string::npos ? path.size() : slash;
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

std::string JoinParts(const std::vector<std::string>& parts) {
  if (parts.empty()) return "/";
  std::string path;
  for (const std::string& part : parts) path += "/" + part;
  return path;
}

bool ReadLink(const std::string& path, std::string& target) {
  std::vector<char> buffer(256);
  while (true) {
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) < buffer.size()) {
      target.assign(buffer.data(), static_cast<std::size_t>(length));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

ResolvedPath Failure(int error) { return {LinkResolution::kFailed, {}, error}; }

}  // namespace

ResolvedPath ResolveTrustedPath(const std::string& host_path) {
  if (host_path.empty()) return Failure(ENOENT);
  // A relative path starts in the working directory, whose path the kernel gives
  // free of links: its parts need no look of their own, only the path's own parts.
  std::vector<std::string> resolved;
  if (host_path.front() != '/') {
    std::vector<char> cwd(4096);
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) return Failure(errno);
    const std::deque<std::string> here = SplitParts(cwd.data());
    resolved.assign(here.begin(), here.end());
  }
  std::deque<std::string> pending = SplitParts(host_path);
  int hops = 0;

  while (!pending.empty()) {
    const std::string part = pending.front();
    pending.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      if (!resolved.empty()) resolved.pop_back();
      continue;
    }
    const std::string directory = JoinParts(resolved);
    resolved.push_back(part);
    const std::string candidate = JoinParts(resolved);
    struct stat info {};
    if (::lstat(candidate.c_str(), &info) != 0) {
      // Only the last part may be missing: that is the file to create.
      if (errno == ENOENT && pending.empty()) break;
      return Failure(errno);
    }
    if (!S_ISLNK(info.st_mode)) continue;

    struct stat directory_info {};
    if (::stat(directory.c_str(), &directory_info) != 0) return Failure(errno);
    if (info.st_uid != ::geteuid() && info.st_uid != directory_info.st_uid) {
      return {LinkResolution::kUntrustedLink, candidate, 0};
    }
    if (++hops > kMaxLinkHops) return Failure(ELOOP);
    std::string target;
    if (!ReadLink(candidate, target)) return Failure(errno);
    resolved.pop_back();
    if (!target.empty() && target.front() == '/') resolved.clear();
    std::deque<std::string> target_parts = SplitParts(target);
    pending.insert(pending.begin(), target_parts.begin(), target_parts.end());
  }
  return {LinkResolution::kResolved, JoinParts(resolved), 0};
}

}  // namespace platform::dos
