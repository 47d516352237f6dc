// Orphaned transaction notes for mvbank (see OrphanedNotes.h).
#include "mvbank/OrphanedNotes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "journal/HostFile.h"
#include "platform/dos/UniqueFd.h"
#include "platform/text/Cp437.h"

namespace mvbank {

namespace {

// Asks whether a lock on the whole file could be taken, without taking one, so a
// door starting beside mvbank is never kept from recovering or holding its note.
bool NobodyHolds(int fd) {
  struct flock region {};
  region.l_type = F_WRLCK;
  region.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_GETLK, &region) != 0) return false;
  return region.l_type == F_UNLCK;
}

std::string Minutes(int32_t minutes) { return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes"); }

}  // namespace

bool IsOrphaned(const std::string& path) {
  // Non-blocking and no links followed: a stray fifo or link of that name is no note.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat info {};
  return fd.Valid() && ::fstat(fd.Get(), &info) == 0 && S_ISREG(info.st_mode) && NobodyHolds(fd.Get());
}

std::optional<std::vector<OrphanedNote>> FindOrphanedNotes(const std::string& bank_dir, std::string& error) {
  DIR* dir = ::opendir(bank_dir.c_str());
  if (dir == nullptr) {
    error = "cannot read the directory " + bank_dir + " (" + std::strerror(errno) + ")";
    return std::nullopt;
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (journal::IsNoteFileName(entry->d_name)) names.emplace_back(entry->d_name);
  }
  const int read_error = errno;
  ::closedir(dir);
  if (read_error != 0) {
    error = "cannot read the directory " + bank_dir + " (" + std::strerror(read_error) + ")";
    return std::nullopt;
  }
  std::sort(names.begin(), names.end());

  std::vector<OrphanedNote> notes;
  for (const std::string& name : names) {
    OrphanedNote found;
    found.path = bank_dir + "/" + name;
    if (!IsOrphaned(found.path)) continue;
    // Gone since (a starting door recovered it): nothing left to report.
    const std::optional<std::string> text = journal::ReadHostFile(found.path);
    if (!text) continue;
    found.note = journal::ParseNote(*text);
    notes.push_back(std::move(found));
  }
  return notes;
}

std::string NoteName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DescribeNote(const journal::Note& note) {
  const int32_t move = int32_t{note.balance_after} - note.balance_before;
  return "node " + platform::Cp437ToUtf8(note.node) + ", record " + std::to_string(note.record_index + 1) + " \"" +
         platform::Cp437ToUtf8(note.name) + "\", " + platform::Cp437ToUtf8(note.event) + " of " +
         Minutes(std::abs(move)) + " (bank " + std::to_string(note.balance_before) + " -> " +
         std::to_string(note.balance_after) + ", node time " + std::to_string(note.node_time_before) + " -> " +
         std::to_string(note.node_time_after) + ")";
}

std::string DescribeRecovery(const journal::Recovered& done) {
  const std::string what = DescribeNote(done.note);
  const std::string balance = std::to_string(done.bank_after);
  switch (done.action) {
    case journal::RecoveryAction::kKept:
      return "kept: " + what + "; the host was told, the bank keeps " + balance;
    case journal::RecoveryAction::kUndone:
      // The bank stays as found when a dying door had given the change back itself.
      return "undone: " + what +
             (done.bank_before == done.bank_after
                  ? "; the bank holds " + balance
                  : "; the bank went from " + std::to_string(done.bank_before) + " back to " + balance) +
             ", the host files hold what they held before";
    case journal::RecoveryAction::kNothing:
      break;
  }
  return "nothing to do: " + what + "; the bank was never written";
}

}  // namespace mvbank
