// Rewriting a whole file the host reads back (the node time file, drop files handed
// back), so that a crash leaves the old or the new contents and the host still finds
// its change in the file it reads: replaced atomically where that keeps the file's
// identity, rewritten in place where a rename would break it.
#pragma once

#include <string>
#include <string_view>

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

// Removes temporary files of a replace of host_path that a killed program left
// (named after the file, beside the file the trusted links lead to).
void RemoveReplaceLeftovers(const std::string& host_path);

}  // namespace platform::dos
