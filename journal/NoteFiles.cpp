// The note files a process may act on, and the orphaned ones (see NoteFiles.h).
#include "journal/NoteFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file/FileCalls.h"
#include "platform/file/UniqueFd.h"
#include "platform/lock/FileLock.h"

namespace journal {

namespace {

// Sorts the note files of a bank directory into those a process may act on and those it must
// leave. FindOrphanedNotes filters the directory's names, opens each file, passes over those a
// writer holds, and runs the status through UntrustedReason and TrustOf; only a file with no
// reason against it has its text read and parsed. The answers hold for the moment of the look, so
// a caller that acts on a note must take its lock and check it again.
constexpr std::string_view kNotePrefix = "minvault-";
constexpr std::string_view kFailedSuffix = ".failed";

std::string Octal(mode_t mode) {
  char text[8];
  // The mask drops the file type bits, so at most four digits are left: 0100664 gives "0664".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

bool NoWriterHolds(int fd) {
  bool present = false;
  // A shared lock meets only a writer's lock.
  if (platform::lock::OtherLockPresent(fd, platform::lock::LockRuleFor(fd), 0, 0,
                                       platform::lock::LockMode::kShared, present) != 0) {
    // A lock query that fails counts as a held note, so an error never makes a live note look
    // orphaned.
    return false;
  }
  return !present;
}

std::optional<std::string> ReadNoteText(int fd) {
  // A note grown past its limit since its status was taken is not read.
  return platform::file::ReadToEnd(fd, 0, static_cast<std::size_t>(kMaxNoteSize));
}

// Empty also when there is no text at all, so the caller must tell an unreadable note from a sound
// one itself.
std::string RefusedText(const std::optional<std::string>& text) {
  std::string problem;
  if (text && NoteIsMalformed(*text, problem)) return problem;
  return {};
}

std::string UntrustedReason(const struct stat& info) {
  // Tested before the regular file check, which a link would fail too, with a vaguer reason.
  if (S_ISLNK(info.st_mode)) return "it is a symbolic link";
  if (!S_ISREG(info.st_mode)) return "it is not a regular file";
  // Zero names are refused as well: the file was removed while it was open.
  if (info.st_nlink != 1) return "it has " + std::to_string(info.st_nlink) + " names (hard links)";
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "users other than its owner may write it (mode " + Octal(info.st_mode) + ")";
  if (info.st_size > kMaxNoteSize) return "it is larger than " + std::to_string(kMaxNoteSize) + " bytes";
  return {};
}

NoteTrust TrustOf(const struct stat& info) {
  if (!UntrustedReason(info).empty()) return NoteTrust::kUntrusted;
  const uid_t self = ::geteuid();
  // Compared before the root test, so root's own note is kOwn and needs no child.
  if (info.st_uid == self) return NoteTrust::kOwn;
  return self == 0 ? NoteTrust::kAsItsOwner : NoteTrust::kOthers;
}

bool IsFailedNoteFileName(std::string_view name) {
  // The length test keeps prefix and suffix from overlapping. In "minvault-a.jnl.failed" the dot
  // that ends ".jnl." is the suffix's own.
  return name.size() > kNotePrefix.size() + kFailedSuffix.size() && name.substr(0, kNotePrefix.size()) == kNotePrefix &&
         name.substr(name.size() - kFailedSuffix.size()) == kFailedSuffix && name.find(".jnl.") != std::string_view::npos;
}

std::string FailedNoteFileName(std::string_view note_name, int attempt) {
  std::string name(note_name);
  // Attempt 0 adds no number and attempt 1 gives ".2.failed"; there is no ".1".
  if (attempt > 0) name += "." + std::to_string(attempt + 1);
  return name + std::string(kFailedSuffix);
}

bool IsOrphaned(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a fifo that has no writer.
  const platform::file::UniqueFd fd = platform::file::Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  struct stat info {};
  return fd.Valid() && platform::file::Status(fd.Get(), info) && S_ISREG(info.st_mode) && NoWriterHolds(fd.Get());
}

std::optional<std::vector<OrphanedNote>> FindOrphanedNotes(const std::string& bank_dir, std::string& error) {
  const std::optional<std::vector<std::string>> entries = platform::file::DirectoryNames(bank_dir);
  if (!entries) {
    error = "cannot read the directory " + bank_dir + " (" + std::strerror(errno) + ")";
    return std::nullopt;
  }
  std::vector<std::string> names;
  for (const std::string& name : *entries) {
    if (IsHeldByThisProcess(name)) continue;
    if (IsNoteFileName(name) || IsFailedNoteFileName(name)) names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());

  std::vector<OrphanedNote> notes;
  for (const std::string& name : names) {
    OrphanedNote found;
    found.path = bank_dir + "/" + name;
    found.failed = IsFailedNoteFileName(name);
    struct stat info {};
    const platform::file::UniqueFd fd = platform::file::Open(found.path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!fd.Valid() || !platform::file::Status(fd.Get(), info)) {
      // A link, or another user's note this process may not read: its status shows.
      if (!platform::file::LinkStatus(found.path, info)) continue;
      found.unreadable = true;
    } else if (!NoWriterHolds(fd.Get())) {
      continue;  // a live door's
    }
    found.refused = UntrustedReason(info);
    found.trust = TrustOf(info);
    found.owner = info.st_uid;
    if (fd.Valid() && found.refused.empty()) {
      const std::optional<std::string> text = ReadNoteText(fd.Get());
      found.unreadable = !text;
      found.refused = RefusedText(text);
      if (text && found.refused.empty()) found.note = ParseNote(*text);
    }
    // A note refused for its text passed the status check, so its trust may still say kOwn here.
    if (!found.refused.empty()) found.trust = NoteTrust::kUntrusted;
    notes.push_back(std::move(found));
  }
  return notes;
}

}  // namespace journal
