// The one rule for symbolic links on the way to a file the door or the editor writes:
// a link is followed only when it is owned by the owner of the directory it lies in
// or by this process's user (the kernel's protected-symlinks rule for sticky
// directories, applied in every directory). So a link that another member of a
// group-writable bank or node directory planted never steers a create, an extension,
// a cut or an append; the sysop's own links (a bank file on a shared disk) still work.
#pragma once

#include <string>

namespace platform::dos {

enum class LinkResolution {
  kResolved,       // path holds the file's place with no symbolic link left in it
  kUntrustedLink,  // a link on the way is not trusted by the rule above
  kFailed,         // a system call failed; error holds its errno
};

struct ResolvedPath {
  LinkResolution result = LinkResolution::kFailed;
  std::string path;  // absolute, free of links; the last part may not exist yet
  int error = 0;
};

// Resolves host_path following only trusted links, every part of it checked (a
// relative path's working directory excepted: the kernel names it free of links). A
// missing last part is no failure (a file about to be created), and a dangling link
// is followed to its missing target only when it is itself trusted.
ResolvedPath ResolveTrustedPath(const std::string& host_path);

}  // namespace platform::dos
