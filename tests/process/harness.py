"""Runs a program on a pseudo-terminal for process-level tests.

A PtyProgram starts the program with pty.fork in a given directory and environment,
keeps an 80 x 25 pyte screen of everything it writes, lets a test type keys, waits
for a text to appear (with a generous time-out, never a fixed sleep), and returns the
exit code. DoorScratch builds a scratch directory for the door: configuration file,
node work directory with doors.tmp, and readers for doors.tmp and minvault.dat.
"""

import errno
import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import tempfile
import termios
import time

import pyte

import bankfile

from screen_view import ScreenView

# Every wait is bounded by this many seconds unless a test says otherwise; a slow,
# loaded machine may set MINVAULT_TEST_TIMEOUT higher.
DEFAULT_TIMEOUT = float(os.environ.get("MINVAULT_TEST_TIMEOUT", "30"))

ROWS = 25
COLS = 80


def program_path(env_name, build_relative):
    """The path of a built program: from env_name, else under MINVAULT_BUILD."""
    path = os.environ.get(env_name)
    if path:
        return path
    build = os.environ.get("MINVAULT_BUILD")
    if build:
        return os.path.join(build, build_relative)
    raise RuntimeError(f"{env_name} is not set (run the tests through ctest)")


def minvault_bin():
    return program_path("MINVAULT_BIN", "minvault")


def mvedit_bin():
    return program_path("MVEDIT_BIN", "mvedit")


def mvbank_bin():
    return program_path("MVBANK_BIN", "mvbank")


class ProgramTimeout(AssertionError):
    """A wait ran out; the message carries the screen as it stood."""


class PtyProgram(ScreenView):
    """One program on a pseudo-terminal, its screen kept by pyte."""

    def __init__(self, argv, cwd=None, env=None, rows=ROWS, cols=COLS, term="xterm", user=None):
        self.argv = [str(a) for a in argv]
        self.user = user  # (uid, gid) to run the program as; None: as this process
        self.cwd = cwd
        self.rows = rows
        self.cols = cols
        self.env = dict(os.environ if env is None else env)
        self.env.setdefault("TERM", term)
        self.env.setdefault("LANG", "C.UTF-8")
        self.screen = pyte.Screen(cols, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.output = bytearray()  # everything the program wrote, as raw bytes
        self.pid = None
        self.fd = None
        self.exit_code = None
        self._eof = False

    # -- life cycle -----------------------------------------------------------

    def start(self):
        pid, fd = pty.fork()
        if pid == 0:  # the child: size the terminal, then become the program
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", self.rows, self.cols, 0, 0))
                if self.user is not None:
                    os.setgroups([])
                    os.setgid(self.user[1])
                    os.setuid(self.user[0])
                if self.cwd is not None:
                    os.chdir(self.cwd)
                os.execvpe(self.argv[0], self.argv, self.env)
            except BaseException as error:  # noqa: BLE001 - report anything, then leave
                os.write(2, f"exec failed: {error}\n".encode())
            finally:
                os._exit(127)
        self.pid = pid
        self.fd = fd
        return self

    def __enter__(self):
        return self.start() if self.pid is None else self

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        """Ends the program if it still runs and frees the terminal."""
        if self.pid is not None and self.exit_code is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self._reap(block=True)
        if self.fd is not None:
            try:
                os.close(self.fd)
            except OSError:
                pass
            self.fd = None

    def _reap(self, block):
        if self.exit_code is not None:
            return True
        pid, status = os.waitpid(self.pid, 0 if block else os.WNOHANG)
        if pid == 0:
            return False
        self.exit_code = os.waitstatus_to_exitcode(status)
        return True

    # -- output ---------------------------------------------------------------

    def pump(self, timeout=0.0):
        """Takes what the program wrote within timeout seconds into the screen.
        Returns False once the terminal has closed (the program ended)."""
        if self._eof:
            return False
        ready, _, _ = select.select([self.fd], [], [], max(0.0, timeout))
        if not ready:
            return True
        try:
            data = os.read(self.fd, 65536)
        except OSError as error:
            if error.errno != errno.EIO:
                raise
            data = b""
        if not data:
            self._eof = True
            return False
        self.output += data
        self.stream.feed(data)
        return True

    def wait_until(self, predicate, what, timeout=None):
        """Pumps output until predicate() is true; raises ProgramTimeout otherwise."""
        deadline = time.monotonic() + (DEFAULT_TIMEOUT if timeout is None else timeout)
        while True:
            if predicate():
                return
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise ProgramTimeout(f"waited in vain for {what}; screen:\n{self.text()}")
            if not self.pump(min(remaining, 0.5)):
                if predicate():
                    return
                raise ProgramTimeout(f"program ended before {what} (exit {self.wait_exit(5)}); screen:\n{self.text()}")

    def wait_for_output(self, wanted_bytes, timeout=None):
        """Waits until the raw output holds wanted_bytes (for what the screen hides)."""
        self.wait_until(lambda: wanted_bytes in self.output, repr(wanted_bytes), timeout)

    # -- input ----------------------------------------------------------------

    def send(self, keys):
        """Types keys (str is sent as Latin-1 bytes, so "\\r" is Enter)."""
        data = keys.encode("latin-1") if isinstance(keys, str) else bytes(keys)
        while data:
            written = os.write(self.fd, data)
            data = data[written:]

    def type_line(self, text):
        self.send(text + "\r")

    def log_in(self, name="Jane Caller", until="Choice:"):
        """Answers the door's name prompt with name, then waits for the text until."""
        self.wait_for("Please enter your name:")
        self.type_line(name)
        self.wait_for(until)

    # -- end ------------------------------------------------------------------

    def wait_exit(self, timeout=None):
        """Waits for the program to end, reading its output meanwhile; returns the
        exit code (negative for a signal)."""
        deadline = time.monotonic() + (DEFAULT_TIMEOUT if timeout is None else timeout)
        while not self._reap(block=False):
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise ProgramTimeout(f"program did not end; screen:\n{self.text()}")
            if not self.pump(min(remaining, 0.2)):
                # The terminal closed: the program is ending; wait for it.
                if not self._wait_reap(deadline):
                    raise ProgramTimeout(f"program did not end; screen:\n{self.text()}")
        while self.pump(0):  # whatever it wrote last
            pass
        return self.exit_code

    def _wait_reap(self, deadline):
        """Waits for the child's end on its pidfd (the pty is closed already)."""
        pidfd = os.pidfd_open(self.pid)
        try:
            while not self._reap(block=False):
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return False
                select.select([pidfd], [], [], remaining)
        finally:
            os.close(pidfd)
        return True


# -- the door's files -------------------------------------------------------------

def crlf_lines(lines):
    return "".join(f"{line}\r\n" for line in lines).encode("latin-1")


def node_record(node_time=60, host_word=0x1234, flags=0, filler=None):
    """A 42-byte doors.tmp record; filler(i) gives each unused byte."""
    fill = filler or (lambda i: (i * 7 + 3) & 0xFF)
    record = bytearray(fill(i) for i in range(42))
    record[0:2] = struct.pack("<h", node_time)
    record[16:18] = struct.pack("<H", host_word & 0xFFFF)
    record[32] = flags
    return bytes(record)


def bank_record(name, time_stored, host_word=0):
    return bankfile.record(name, time_stored, host_word)


def parse_bank(data):
    """[(name, host_word, time_stored)] of minvault.dat's bytes."""
    return bankfile.parse(data)


class DoorScratch:
    """A scratch directory set up as the door expects: the configuration file, the
    node work directory with doors.tmp, and optionally timebank.ans and minvault.dat.
    Removed on cleanup()."""

    def __init__(self, bbs_type="GAP", drop_path=".\\", bbs_name="Test BBS", sysop="Test Sysop",
                 locked_baud="0", node_dir="node1", max_store="30", pairs=(), extra_lines=None,
                 node=None):
        self.path = tempfile.mkdtemp(prefix="minvault-process-")
        self.node_dir = os.path.join(self.path, node_dir)
        os.makedirs(self.node_dir)
        lines = [bbs_type, drop_path, bbs_name, sysop, locked_baud, node_dir + "\\"]
        lines += extra_lines if extra_lines is not None else [max_store, *pairs]
        self.write("minvault.cfg", crlf_lines(lines))
        self.write_node(node_record() if node is None else node)

    def file(self, name):
        return os.path.join(self.path, name)

    def add_settings(self, **settings):
        """Appends NAME=value setting lines to minvault.cfg, after its other lines."""
        lines = [f"{name}={value}" for name, value in settings.items()]
        with open(self.file("minvault.cfg"), "ab") as out:
            out.write(crlf_lines(lines))

    def write(self, name, data):
        with open(self.file(name), "wb") as out:
            out.write(data)

    def read(self, name):
        with open(self.file(name), "rb") as src:
            return src.read()

    @property
    def node_file(self):
        return os.path.join(self.node_dir, "doors.tmp")

    def write_node(self, data):
        with open(self.node_file, "wb") as out:
            out.write(data)

    def read_node(self):
        with open(self.node_file, "rb") as src:
            return src.read()

    def node_time(self):
        return struct.unpack_from("<h", self.read_node(), 0)[0]

    def bank(self):
        path = self.file("minvault.dat")
        return parse_bank(self.read("minvault.dat")) if os.path.exists(path) else []

    def door(self, args=("minvault.cfg", "/L"), env=None):
        """A PtyProgram (not yet started) of the door in this directory."""
        return PtyProgram([minvault_bin(), *args], cwd=self.path, env=env)

    def cleanup(self):
        shutil.rmtree(self.path, ignore_errors=True)
