// DOS file names on the host: backslashes become slashes, and each component that
// does not exist as written is looked up without regard to ASCII case in its
// directory. Only name translation lives here; opening files is DosFile's job.
#include "platform/dos/DosPath.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "platform/text/UpperCase.h"

namespace platform::dos {
namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (text::UpCase(a[i]) != text::UpCase(b[i])) return false;
  }
  return true;
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// The entry of `directory` whose name equals `component` but for case. When several
// do (a Linux directory may hold DOOR.SYS and door.sys), the smallest name wins so
// the choice does not depend on directory order.
std::optional<std::string> MatchInDirectory(const std::string& directory, std::string_view component) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(directory.empty() ? "." : directory.c_str()));
  if (!dir) return std::nullopt;
  std::vector<std::string> matches;
  while (const dirent* entry = readdir(dir.get())) {
    if (SameIgnoringCase(entry->d_name, component)) matches.emplace_back(entry->d_name);
  }
  if (matches.empty()) return std::nullopt;
  return *std::min_element(matches.begin(), matches.end());
}

}  // namespace

HostName LookUpHostName(std::string_view dos_name) {
  HostName name;
  std::string& result = name.path;
  result.reserve(dos_name.size());
  // Once a component matches nothing, nothing below it can exist either.
  bool searching = true;
  size_t start = 0;
  while (start <= dos_name.size()) {
    size_t end = dos_name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = dos_name.size();
    const std::string_view component = dos_name.substr(start, end - start);
    const std::string directory = result;
    if (component.empty() || component == "." || component == "..") {
      result.append(component);
      if (searching) name.seen = HostName::Seen::kNotLooked;
    } else {
      std::string candidate = directory + std::string(component);
      if (searching) {
        if (lstat(candidate.c_str(), &name.status) == 0) {
          name.seen = HostName::Seen::kPresent;
        } else {
          // Only "no such name" says nothing stands there; any other refusal is the
          // open's to report.
          name.seen = errno == ENOENT ? HostName::Seen::kMissing : HostName::Seen::kNotLooked;
          if (auto match = MatchInDirectory(directory, component)) {
            candidate = directory + *match;
            name.seen = HostName::Seen::kNotLooked;
          } else {
            searching = false;
          }
        }
      }
      result = std::move(candidate);
    }
    if (end == dos_name.size()) break;
    result.push_back('/');
    if (searching) name.seen = HostName::Seen::kNotLooked;
    start = end + 1;
  }
  return name;
}

std::string HostPath(std::string_view dos_name) { return LookUpHostName(dos_name).path; }

}  // namespace platform::dos
