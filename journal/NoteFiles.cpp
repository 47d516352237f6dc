// The note files a process may act on, and the orphaned ones (see NoteFiles.h).
#include "journal/NoteFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/dos/UniqueFd.h"

namespace journal {

namespace {

constexpr std::string_view kNotePrefix = "minvault-";
constexpr std::string_view kFailedSuffix = ".failed";

// Non-blocking and no links followed: a stray fifo or link of that name is no note.
platform::UniqueFd OpenToLook(const std::string& path, struct stat& info) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.Valid() && ::fstat(fd.Get(), &info) != 0) return platform::UniqueFd();
  return fd;
}

}  // namespace

// Asks with a write lock because that conflicts with read and write locks alike. The zeroed
// l_start and l_len cover the file from its start to its end, however far it grows, and the zeroed
// l_pid is what the kernel demands for this kind of lock.
bool NobodyHolds(int fd) {
  struct flock region {};
  region.l_type = F_WRLCK;
  region.l_whence = SEEK_SET;
  // A query that fails counts as held, so the note is left alone.
  if (::fcntl(fd, F_OFD_GETLK, &region) != 0) return false;
  // The kernel overwrites region with a lock that conflicts, or sets only l_type to F_UNLCK when
  // there is none.
  return region.l_type == F_UNLCK;
}

std::optional<std::string> ReadNoteText(int fd) {
  std::string text;
  char buffer[4096];
  // Reads by explicit offset, so the descriptor's own position is neither used nor moved. A
  // 5000-byte note takes reads of 4096 and 904 bytes, then one of 0 that ends the loop.
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

NoteTrust TrustOf(const struct stat& info) {
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1) return NoteTrust::kNotANote;
  const uid_t self = ::geteuid();
  if (info.st_uid == self) return NoteTrust::kOwn;
  return self == 0 ? NoteTrust::kAsItsOwner : NoteTrust::kOthers;
}

bool IsFailedNoteFileName(std::string_view name) {
  // The name must be longer than the prefix and suffix together (9 + 7 characters), so the two
  // cannot overlap. In "minvault-1-200.jnl.failed" the dot of ".failed" also closes the ".jnl."
  // looked for.
  return name.size() > kNotePrefix.size() + kFailedSuffix.size() && name.substr(0, kNotePrefix.size()) == kNotePrefix &&
         name.substr(name.size() - kFailedSuffix.size()) == kFailedSuffix && name.find(".jnl.") != std::string_view::npos;
}

std::string FailedNoteFileName(std::string_view note_name, int attempt) {
  std::string name(note_name);
  // For a note "x.jnl", attempt 0 gives "x.jnl.failed" and attempt 1 gives "x.jnl.2.failed".
  if (attempt > 0) name += "." + std::to_string(attempt + 1);
  return name + std::string(kFailedSuffix);
}

bool IsOrphaned(const std::string& path) {
  struct stat info {};
  const platform::UniqueFd fd = OpenToLook(path, info);
  return fd.Valid() && TrustOf(info) != NoteTrust::kNotANote && NobodyHolds(fd.Get());
}

std::optional<std::vector<OrphanedNote>> FindOrphanedNotes(const std::string& bank_dir, std::string& error) {
  DIR* dir = ::opendir(bank_dir.c_str());
  if (dir == nullptr) {
    error = "cannot read the directory " + bank_dir + " (" + std::strerror(errno) + ")";
    return std::nullopt;
  }
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error; only errno tells them apart, so it is
  // cleared first and saved before closedir can change it.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (IsNoteFileName(entry->d_name) || IsFailedNoteFileName(entry->d_name)) names.emplace_back(entry->d_name);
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
    found.failed = IsFailedNoteFileName(name);
    struct stat info {};
    const platform::UniqueFd fd = OpenToLook(found.path, info);
    if (!fd.Valid()) {
      // Another user's note this process may not even read: its owner still shows.
      if (errno != EACCES || ::lstat(found.path.c_str(), &info) != 0 || TrustOf(info) == NoteTrust::kNotANote) continue;
      found.unreadable = true;
    } else if (TrustOf(info) == NoteTrust::kNotANote || !NobodyHolds(fd.Get())) {
      continue;
    }
    // info comes from fstat on the open file, or from lstat when opening was refused.
    found.trust = TrustOf(info);
    found.owner = info.st_uid;
    if (fd.Valid()) {
      const std::optional<std::string> text = ReadNoteText(fd.Get());
      // Text that was read but does not parse leaves note empty with unreadable false, which keeps
      // a cut note distinct from an unreadable one.
      if (text) found.note = ParseNote(*text);
      found.unreadable = !text;
    }
    notes.push_back(std::move(found));
  }
  return notes;
}

}  // namespace journal
