#!/usr/bin/env python3
"""Checks that the system's file and lock calls are made only in the stand-in and the
host: no layer above platform/ and host/ calls fcntl, flock, open, read, write, pread,
pwrite, fsync, fdatasync, ftruncate, unlink, rename, stat, lstat, fchmod, opendir,
readdir, getrandom, access, mkdir, link, symlink, readlink, fork, exec or their kin
itself. They call platform/file/FileCalls and platform/lock/FileLock, which check every
result and keep one lock rule. Prints every fault; exit code 1 when any.

    check-system-calls.py <source root>

Comments, string and character literals are left out, so a comment that names
flock(2) is no call; member calls (file.read(...), file->write(...)) and qualified
calls (platform::file::Open(...)) are someone else's functions, not the system's."""
import os
import re
import sys

LAYERS_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cmake", "layers.txt")
# The layers that may speak to the system themselves.
ALLOWED = {"platform", "host"}
CALLS = ("fcntl", "flock", "open", "openat", "creat", "read", "write", "readv", "writev", "pread", "pwrite",
         "fsync", "fdatasync", "ftruncate", "truncate", "unlink", "unlinkat", "rename", "renameat", "renameat2",
         "fstat", "fstatat", "stat", "lstat", "statx", "fchmod", "chmod", "fchmodat", "opendir", "fdopendir",
         "readdir", "closedir", "getrandom", "access", "faccessat", "mkdir", "mkdirat", "link", "linkat", "symlink",
         "symlinkat", "readlink", "readlinkat", "fork", "vfork", "pipe", "pipe2", "waitpid", "execv", "execve",
         "execvp")
# A call: the name, unqualified or with the global ::, not a member or another
# namespace's function, followed by its argument list.
CALL = re.compile(r"(?<![\w.>:])(?:::\s*)?\b(" + "|".join(CALLS) + r")\s*\(")
# Or qualified with the global namespace alone, where the character before :: may be
# anything but a name.
GLOBAL_CALL = re.compile(r"(?<![\w>])::\s*(" + "|".join(CALLS) + r")\s*\(")
SOURCE_SUFFIXES = (".h", ".cpp")


def read_layers(path=LAYERS_FILE):
    layers = []
    with open(path, encoding="utf-8") as handle:
        for line in handle:
            line = line.split("#", 1)[0].strip()
            if line:
                layers.append(line.split(":", 1)[0].strip())
    return layers


def code_only(text):
    """The text with comments and literals blanked out, line breaks kept."""
    out = []
    index, length = 0, len(text)
    while index < length:
        char = text[index]
        if text.startswith("//", index):
            end = text.find("\n", index)
            index = length if end < 0 else end
        elif text.startswith("/*", index):
            end = text.find("*/", index + 2)
            end = length if end < 0 else end + 2
            out.append("\n" * text.count("\n", index, end))
            index = end
        elif char == 'R' and text.startswith('R"', index) and (index == 0 or not (text[index - 1].isalnum() or text[index - 1] == "_")):
            open_paren = text.find("(", index + 2)
            delimiter = text[index + 2:open_paren]
            end = text.find(")" + delimiter + '"', open_paren)
            end = length if end < 0 else end + len(delimiter) + 2
            out.append('""' + "\n" * text.count("\n", index, end))
            index = end
        elif char in "\"'":
            end = index + 1
            while end < length and text[end] != char and text[end] != "\n":
                end += 2 if text[end] == "\\" else 1
            out.append(char + char)
            index = end + 1
        else:
            out.append(char)
            index += 1
    return "".join(out)


def faults_in(root):
    faults = []
    for layer in read_layers():
        if layer in ALLOWED:
            continue
        folder = os.path.join(root, layer)
        for directory, _, names in sorted(os.walk(folder)):
            for name in sorted(names):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(directory, name)
                with open(path, encoding="utf-8", errors="replace") as handle:
                    code = code_only(handle.read())
                for number, line in enumerate(code.split("\n"), 1):
                    found = {m.group(1) for m in CALL.finditer(line)} | {m.group(1) for m in GLOBAL_CALL.finditer(line)}
                    for call in sorted(found):
                        faults.append(f"{os.path.relpath(path, root)}:{number}: {call}() above the stand-in "
                                      f"(use platform/file/FileCalls or platform/lock/FileLock)")
    return faults


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().split("\n\n")[1].strip(), file=sys.stderr)
        return 2
    faults = faults_in(os.path.realpath(argv[1]))
    for fault in faults:
        print(fault)
    print(f"{len(faults)} fault(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
