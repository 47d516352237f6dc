// Rewriting a whole file the host reads back (the node time file, drop files handed
// back), so that a crash leaves the old or the new contents and the host still finds
// its change in the file it reads: replaced atomically where that keeps the file's
// identity, rewritten in place where a rename would break it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::dos {

enum class ReplaceResult { kWritten, kCreateFailed, kWriteFailed, kCloseFailed, kRefusedLink };

// Rewrites the file at host_path (a host path, already resolved from its DOS name) so
// that it holds exactly bytes, durably:
// - links on the way are followed only when trusted (TrustedLinks.h), else
//   kRefusedLink; a trusted link is written through, into the file it names;
// - a plain file (or none yet) in a writable directory: a temporary file beside it,
//   flushed, given the old file's mode and owner, renamed over it, directory flushed;
// - a file with more than one hard link, one whose owner a new file could not keep,
//   or one in a directory where no file can be made: rewritten in place (written,
//   cut to length, flushed), so every name of it shows the change;
// - anything but a regular file at the place: kCreateFailed, nothing touched.
// On kCreateFailed the old file is as it was.
ReplaceResult ReplaceFileContents(const std::string& host_path, std::string_view bytes);

// The same rewrite in two steps, for a journal that must tell afterwards whether the
// host could have seen it: the bytes are staged beside the file under a name made of
// a token the journal chose and recorded, then put in place by a rename. A staged
// name that is gone proves its rename happened; one still there proves it did not.
// Where a rename would break the file (the cases of the in-place rewrite above),
// nothing is staged and in_place says the file is rewritten where it is instead.
//
// The file a replace of host_path writes (trusted links followed): kWritten and the
// path in target, else the reason.
ReplaceResult ReplaceTarget(const std::string& host_path, std::string& target);
// The staged name of target for token: ".<name>.mvstage.<token>" beside it.
std::string StagedPath(const std::string& target, std::string_view token);
// Stages bytes for target (a path ReplaceTarget gave), flushed, with the old file's
// owner and mode; an existing staged name is an error (kCreateFailed), never reused.
ReplaceResult StageReplacement(const std::string& target, std::string_view token, std::string_view bytes,
                               bool& in_place);
// Puts a staged replacement in place: the rename and the directory's flush, or for
// in_place the rewrite of target where it is.
ReplaceResult PutStagedInPlace(const std::string& target, std::string_view token, std::string_view bytes,
                               bool in_place);

// A journal whose note already proves each staged rename (the staged name is gone
// once it happened) may let the renames' directory flushes wait: from
// DeferDirectoryFlushes on, PutStagedInPlace renames without flushing the directory
// and keeps it, until TakeDeferredDirectories hands the directories over (each once)
// and puts flushing back at once. FlushDirectories flushes them; the journal calls it
// before its note stops telling the renames apart, and before the host may read the
// files. A whole replace (ReplaceFileContents) always flushes at once.
void DeferDirectoryFlushes();
std::vector<std::string> TakeDeferredDirectories();
void FlushDirectories(const std::vector<std::string>& directories);

// Removes temporary files of a replace of host_path that a killed program left
// (named after the file, beside the file the trusted links lead to).
void RemoveReplaceLeftovers(const std::string& host_path);

}  // namespace platform::dos
