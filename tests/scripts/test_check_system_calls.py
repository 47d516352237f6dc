"""The system-call check on small trees: a file, status, directory, random or lock call
above the stand-in is named in each of the forms code writes it, and a tree that leaves them to platform/
and host/ (or only names them in comments, strings or member calls) passes."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "check-system-calls.py")


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as handle:
                handle.write(text)
        result = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True, timeout=60)
    return result.returncode, result.stdout


class SystemCallCheck(unittest.TestCase):
    def test_calls_left_to_the_stand_in_pass(self):
        code, out = run_check({
            "platform/file/FileCalls.cpp": "int f(int fd) { return ::fsync(fd) + ::ftruncate(fd, 0); }\n",
            "platform/lock/FileLock.cpp": "int g(int fd) { return ::flock(fd, 2) + fcntl(fd, 1); }\n",
            "host/AsUser.cpp": "long h(int fd, char* b) { return ::read(fd, b, 1); }\n",
            "journal/Note.cpp": (
                "// flock(2) and write(2) are named here, not called\n"
                "/* nor ::unlink(path) in a block\n   comment */\n"
                'const char* text = "rename(a, b) and open(x)";\n'
                "const char* raw = R\"(fstat(fd, &info))\";\n"
                "bool a = platform::file::Remove(path) && file.read(buffer) && log->write(line);\n"
                "bool b = stream.open(name) || store::Write(x) || ReadToEnd(fd);\n"
                "struct stat info {};\n"
                "bool c = platform::file::LinkStatus(path, info) || entry.path().stat(x) || fs::symlink(a, b);\n"),
        })
        self.assertEqual(code, 0, out)
        self.assertIn("0 fault(s)", out)

    def test_each_form_of_a_planted_call_is_named(self):
        cases = {
            "global": ("formats/Log.cpp", "  if (::write(fd, line, n) < 0) return;\n", "write"),
            "bare": ("door/Handback.cpp", "  static_cast<void>(unlink(path.c_str()));\n", "unlink"),
            "spaced": ("store/BbsFile.cpp", "  :: flock (fd, LOCK_EX);\n", "flock"),
            "after a cast": ("journal/Note.cpp", "  x = static_cast<void>(::fdatasync(fd));\n", "fdatasync"),
            "lock call": ("editor/EditorBank.cpp", "  fcntl(fd, F_OFD_SETLK, &region);\n", "fcntl"),
            "rename kin": ("mvbank/main.cpp", "  ::renameat2(AT_FDCWD, a, AT_FDCWD, b, 0);\n", "renameat2"),
            "after a string": ("doorkit/Drop.cpp", '  f("x;", ::pread(fd, b, 1, 0));\n', "pread"),
            "a process": ("journal/Recovery.cpp", "  const pid_t child = ::fork();\n", "fork"),
            "status": ("door/TransactionJournal.cpp", "  if (::stat(path.c_str(), &info) == 0) {}\n", "stat"),
            "link status": ("store/BbsFile.cpp", "  return lstat(path.c_str(), &info) != 0;\n", "lstat"),
            "mode": ("journal/Note.cpp", "  if (::fchmod(fd, 0600) != 0) return;\n", "fchmod"),
            "directory": ("journal/NoteFiles.cpp", "  while (const dirent* entry = ::readdir(dir)) {}\n", "readdir"),
            "random": ("journal/Note.cpp", "  const ssize_t n = getrandom(bytes, 8, 0);\n", "getrandom"),
            "access": ("door/handback/WwivForm.cpp", "  ::faccessat(AT_FDCWD, p, R_OK, AT_EACCESS);\n", "faccessat"),
            "new name": ("editor/Export.cpp", "  if (::mkdir(dir.c_str(), 0700) != 0) return;\n", "mkdir"),
            "a link": ("mvbank/main.cpp", "  const ssize_t n = ::readlink(p, b, sizeof b);\n", "readlink"),
        }
        for label, (path, line, call) in cases.items():
            with self.subTest(label):
                code, out = run_check({path: "void f() {\n" + line + "}\n"})
                self.assertEqual(code, 1, out)
                self.assertIn(f"{path}:2: {call}() above the stand-in", out)
                self.assertIn("1 fault(s)", out)


if __name__ == "__main__":
    unittest.main()
