// Opening a host file the door or the editor keeps data in: regular files only, so a
// FIFO, a device or a directory in a data file's place is refused at once instead of
// blocking the program or feeding it endless bytes; and, for a file about to be
// written, through trusted links only (see TrustedLinks.h).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/dos/DosPath.h"
#include "platform/file/UniqueFd.h"

namespace platform::dos {

enum class HostOpenError {
  kNone,
  kSystem,         // the open itself failed; error holds its errno
  kNotRegular,     // something other than a regular file stands at the path
  kUntrustedLink,  // the path goes through a link the trusted-link rule refuses
};

enum class LinkPolicy {
  kFollowAny,    // reading only: any link is followed
  kTrustedOnly,  // creating, writing, extending, cutting: trusted links only
};

struct HostOpenResult {
  file::UniqueFd fd;
  HostOpenError error = HostOpenError::kSystem;
  int error_number = 0;
  struct stat status {};  // of the opened file, as it stood before a deferred cut
  bool Ok() const { return error == HostOpenError::kNone; }
};

// Opens host_path with the open(2) flags given (O_CLOEXEC and O_NOCTTY added). The
// open never blocks: it is made non-blocking and the descriptor made blocking again
// once it is known to be a regular file. O_TRUNC cuts the file only after that check.
HostOpenResult OpenHostFile(const std::string& host_path, int flags, mode_t mode, LinkPolicy policy);
// The same for a name just looked up, taking what the lookup saw at the path in place
// of a look of its own before the open (the open itself is checked as ever).
HostOpenResult OpenHostFile(const HostName& name, int flags, mode_t mode, LinkPolicy policy);

// True when host_path names an existing non-regular file (FIFO, device, directory),
// after following links. A missing path is not such a file.
bool IsNonRegularFile(const std::string& host_path);

// Why a host file cannot be opened, in the host's words ("No such file or directory",
// "Permission denied") or ours ("not a regular file", "a link that is not trusted").
std::string HostOpenProblem(const HostOpenResult& result);

// Whether the DOS name leads to a regular file this process may open for reading;
// false with problem set to why not (HostOpenProblem).
bool HostFileReadable(std::string_view dos_name, std::string& problem);

// True when nothing at all stands at the DOS name (no file, no link).
bool HostFileMissing(std::string_view dos_name);

// Whether this process may rewrite the DOS name's file, or create it: the file, when
// one exists, for reading and writing, else its directory for adding a file. False
// with problem set to the host path that refuses and why ("/srv/bank: Permission
// denied"). Asked before an open that would wait out sharing conflicts, so a refusal
// that no wait cures is told at once.
bool HostFileWritable(std::string_view dos_name, std::string& problem);

// A host path as messages show it to the sysop: separators not doubled.
std::string DisplayPath(std::string_view host_path);

}  // namespace platform::dos
