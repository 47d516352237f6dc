"""The sysop console for a door without a terminal: the door runs on a telnet line with
/dev/null for input and a log file for output, a scripted caller sits at its menu, and
mvconsole on a pseudo-terminal lists the door, attaches, shows the menu and the status
bar, and its keys act as the door's local keyboard (F7, F10 chat, Alt-D shell); Ctrl-]
detaches while the door runs on; a second attach is refused; another user is turned
away; garbage and a stalled reader on the console socket and sockets left by dead doors
harm nothing; an unsafe socket directory is refused."""

import os
import re
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import unittest

import harness
from harness import DoorScratch, PtyProgram, ProgramTimeout
from telnet_caller import TelnetCaller, free_tcp_port
from throwaway_user import ThrowawayUser

KEY_F7 = "\x1b[18~"
KEY_F10 = "\x1b[21~"
KEY_ALT_D = "\x1bd"
KEY_ESC = "\x1b"
KEY_DETACH = "\x1d"  # Ctrl-]

# The bar's minutes left stand right-aligned in columns 77-79, the last cells of a
# drawing of the screen; a drawing that reached the terminal only in part may show
# "Time Left :" with none or one of the digits yet.
TIME_LEFT = re.compile(r"Time Left :\s*(-?\d+)$")
LISTING_ROW = re.compile(r"^\s*(\d+)\s+(.*?)\s+(-?\d+)\s+(-?\d+)\s*$")


def mvconsole_bin():
    return harness.program_path("MVCONSOLE_BIN", "mvconsole")


def door_sys(name="JANE CALLER", minutes="60"):
    lines = ["X"] * 38
    lines[0] = "COM1:"
    lines[1] = "38400"
    lines[3] = "1"
    lines[9] = name
    lines[10] = "SPRINGFIELD, IL"
    lines[11] = "217-555-0101"
    lines[14] = "50"
    lines[18] = minutes
    lines[19] = "GR"
    lines[35] = "JANIE"
    lines[37] = "Y"
    return harness.crlf_lines(lines)


def process_gone(pid):
    """True once pid names no process (a reaped child)."""
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    return False


class HeadlessDoor:
    """The door on a telnet line with no terminal, its caller at the menu, and a
    private runtime directory for the console sockets."""

    def __init__(self, test, extra_env=None):
        self.test = test
        self.runtime = tempfile.mkdtemp(prefix="minvault-runtime-")
        os.chmod(self.runtime, 0o700)
        test.addCleanup(shutil.rmtree, self.runtime, True)
        self.scratch = DoorScratch()
        test.addCleanup(self.scratch.cleanup)
        self.scratch.write("DOOR.SYS", door_sys())
        port = free_tcp_port()
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, TERM="xterm", LANG="C.UTF-8")
        self.env.pop("MINVAULT_COM1", None)
        door_env = dict(self.env, MINVAULT_COM1=f"listen:127.0.0.1:{port}", **(extra_env or {}))
        self.log_path = self.scratch.file("door.log")
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen([harness.minvault_bin(), "minvault.cfg"], cwd=self.scratch.path,
                                            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                            env=door_env)
        test.addCleanup(self._stop)
        self.caller = TelnetCaller("127.0.0.1", port).connect()
        test.addCleanup(self.caller.hang_up)
        self.caller.wait_for("Choice:")

    def _stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    @property
    def socket_dir(self):
        return os.path.join(self.runtime, "minvault")

    def sockets(self):
        return sorted(os.listdir(self.socket_dir)) if os.path.isdir(self.socket_dir) else []

    def log(self):
        with open(self.log_path, "rb") as log:
            return log.read().decode("latin-1")

    def listing(self):
        result = subprocess.run([mvconsole_bin()], env=self.env, capture_output=True, text=True,
                                timeout=harness.DEFAULT_TIMEOUT)
        return result

    def console(self, node="1"):
        program = PtyProgram([mvconsole_bin(), node], env=self.env)
        self.test.addCleanup(program.close)
        return program.start()

    def attach(self):
        console = self.console()
        console.wait_for("Choice:")
        console.wait_until(lambda: time_left(console) is not None, "the whole status bar")
        return console

    def quit(self):
        self.caller.send("q")
        self.caller.wait_closed()
        return self.process.wait(timeout=harness.DEFAULT_TIMEOUT)


def time_left(program):
    """The minutes left on the bar; None while the field is not drawn whole."""
    match = TIME_LEFT.search(program.row(25)[:79])
    return int(match.group(1)) if match else None


class MvconsoleTest(unittest.TestCase):
    def test_console_lists_attaches_and_acts_as_the_local_keyboard(self):
        door = HeadlessDoor(self)
        self.assertEqual(door.sockets(), [f"node-1.{door.process.pid}.sock"])
        mode = os.lstat(os.path.join(door.socket_dir, door.sockets()[0])).st_mode
        self.assertTrue(stat.S_ISSOCK(mode))
        self.assertEqual(stat.S_IMODE(os.stat(door.socket_dir).st_mode), 0o700)

        listed = door.listing()
        self.assertEqual(listed.returncode, 0, listed.stderr)
        rows = [LISTING_ROW.match(line) for line in listed.stdout.splitlines()[1:]]
        self.assertEqual([(m.group(1), m.group(2), m.group(3), m.group(4)) for m in rows if m],
                         [("1", "JANE CALLER", "0", "60")], listed.stdout)

        console = door.attach()
        self.assertIn("JANE CALLER", console.row(24))
        self.assertIsNotNone(console.find("Deposit time in the bank"))
        # The bar keeps its colours: black on light grey, as the door's presenter draws it.
        bar_cell = console.screen.buffer[24][70]
        self.assertEqual((bar_cell.fg, bar_cell.bg), ("black", "white"))
        for number in range(1, 23):
            self.assertEqual(console.row(number).rstrip(), door.caller.row(number).rstrip(), f"row {number}")

        start = time_left(console)
        console.send(KEY_F7)
        console.wait_until(lambda: time_left(console) == start + 5, f"Time Left : {start + 5}")
        self.assertIsNone(door.caller.find("Time Left"), "the bar never reaches the caller")

        console.send(KEY_F10)
        door.caller.wait_for("[ Chat Mode ]")
        console.wait_for("[ Chat Mode ]")
        console.send("Hello from the sysop")
        door.caller.wait_for("Hello from the sysop")
        door.caller.send("hi sysop")
        console.wait_for("hi sysop")
        console.send(KEY_ESC)
        door.caller.wait_until(lambda: door.caller.find("[ Chat Mode ]") is None, "the menu after chat")
        console.wait_until(lambda: console.find("[ Chat Mode ]") is None, "the console's menu after chat")
        console.wait_for("Choice:")

        console.send(KEY_DETACH)
        self.assertEqual(console.wait_exit(), 0)
        self.assertIn("detached from node 1", console.text())
        self.assertIsNone(door.process.poll(), "the door runs on after the console detached")

        # The caller goes on at the menu and quits; the socket goes with the door.
        door.caller.send("2")
        door.caller.wait_for("Amount:")
        door.caller.type_line("10")
        door.caller.wait_for("You currently have 10 minutes in the bank")
        self.assertEqual(door.quit(), 0)
        self.assertEqual(door.sockets(), [])
        self.assertEqual(door.listing().stdout, "No doors are running.\n")

    def test_a_second_console_is_refused_while_one_is_attached(self):
        door = HeadlessDoor(self)
        first = door.attach()
        second = door.console()
        second.wait_for("already has a sysop console attached")
        self.assertEqual(second.wait_exit(), 1)
        # The first still types: F7 reaches the door.
        start = time_left(first)
        first.send(KEY_F7)
        first.wait_until(lambda: time_left(first) == start + 5, f"Time Left : {start + 5}")
        first.send(KEY_DETACH)
        self.assertEqual(first.wait_exit(), 0)
        # Once it left, another console may attach.
        third = door.attach()
        third.send(KEY_DETACH)
        self.assertEqual(third.wait_exit(), 0)
        self.assertEqual(door.quit(), 0)

    def test_alt_d_runs_the_shell_on_the_console_in_the_doors_directory(self):
        door = HeadlessDoor(self, extra_env={"COMSPEC": "/bin/sh"})
        # The shell runs under mvconsole, with its environment.
        door.env["PS1"] = "shell$ "
        console = door.attach()
        console.send(KEY_ALT_D)
        console.wait_for("Type EXIT to return to the door")
        door.caller.wait_for("Your sysop has dropped to DOS")
        # The hint stands on the screen before the shell has the terminal; what is
        # typed before its prompt may still be read as keys for the door.
        console.wait_for("shell$")
        console.send("echo in-$(pwd)-done\r")
        console.wait_for(f"in-{os.path.realpath(door.scratch.path)}-done")
        console.send("exit\r")
        console.wait_for("Choice:")
        console.wait_until(lambda: time_left(console) is not None, "the whole status bar after the shell")
        door.caller.wait_until(lambda: door.caller.find("Your sysop has dropped to DOS") is None,
                               "the caller's menu after the shell")
        start = time_left(console)
        console.send(KEY_F7)
        console.wait_until(lambda: time_left(console) == start + 5, "keys reach the door after the shell")
        console.send(KEY_DETACH)
        self.assertEqual(console.wait_exit(), 0)
        self.assertEqual(door.quit(), 0)

    def test_console_sees_the_door_end(self):
        door = HeadlessDoor(self)
        console = door.attach()
        door.caller.send("q")
        console.wait_for("the door on node 1 has ended")
        self.assertEqual(console.wait_exit(), 0)
        self.assertEqual(door.process.wait(timeout=harness.DEFAULT_TIMEOUT), 0)

    def test_garbage_and_cut_frames_on_the_socket_leave_the_door_running(self):
        door = HeadlessDoor(self)
        path = os.path.join(door.socket_dir, door.sockets()[0])
        for junk in (b"\xff\x00\x10garbage", b"\x02\x01", b"\x02\x01\x00", b"\x03\x00\x01"):
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as peer:
                peer.connect(path)
                peer.sendall(junk)
        # A console that never reads while the screen changes fast must not hold the door.
        stalled = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(stalled.close)
        stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        stalled.connect(path)
        stalled.sendall(b"\x02\x01\x00\x01")
        # Each typed digit and each step back is a new screen: far more than the socket holds.
        door.caller.send("2")
        door.caller.wait_for("Amount:")
        for _ in range(200):
            door.caller.send("1")
            door.caller.wait_until(lambda: door.caller.received.endswith(b"1"), "the echo of 1")
            door.caller.send("\x08")
            door.caller.wait_until(lambda: door.caller.received.endswith(b"\x08"), "the cursor back over the 1")
        door.caller.type_line("3")
        door.caller.wait_for("You currently have 3 minutes in the bank")
        stalled.close()
        listed = door.listing()
        self.assertIn("JANE CALLER", listed.stdout)
        console = door.attach()
        console.send(KEY_DETACH)
        self.assertEqual(console.wait_exit(), 0)
        self.assertEqual(door.quit(), 0)

    def test_sockets_of_dead_doors_are_removed_and_not_listed(self):
        runtime = tempfile.mkdtemp(prefix="minvault-runtime-")
        self.addCleanup(shutil.rmtree, runtime, True)
        directory = os.path.join(runtime, "minvault")
        os.mkdir(directory, 0o700)
        finished = subprocess.Popen(["true"])
        finished.wait()
        self.assertTrue(process_gone(finished.pid))
        stale = []
        for name in (f"node-7.{finished.pid}.sock", f"node-8.{os.getpid()}.sock"):
            path = os.path.join(directory, name)
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as left_behind:
                left_behind.bind(path)  # bound, never listening: nobody answers there
            stale.append(path)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        listed = subprocess.run([mvconsole_bin()], env=env, capture_output=True, text=True,
                                timeout=harness.DEFAULT_TIMEOUT)
        self.assertEqual((listed.returncode, listed.stdout), (0, "No doors are running.\n"), listed.stderr)
        self.assertEqual([os.path.exists(path) for path in stale], [False, False])
        attached = subprocess.run([mvconsole_bin(), "7"], env=env, capture_output=True, text=True,
                                  stdin=subprocess.DEVNULL, timeout=harness.DEFAULT_TIMEOUT)
        self.assertNotEqual(attached.returncode, 0)

    def test_an_unsafe_socket_directory_is_refused_by_door_and_console(self):
        runtime = tempfile.mkdtemp(prefix="minvault-runtime-")
        self.addCleanup(shutil.rmtree, runtime, True)
        directory = os.path.join(runtime, "minvault")
        os.mkdir(directory)
        os.chmod(directory, 0o777)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        listed = subprocess.run([mvconsole_bin()], env=env, capture_output=True, text=True,
                                timeout=harness.DEFAULT_TIMEOUT)
        self.assertEqual(listed.returncode, 1)
        self.assertIn("may be written by group or others", listed.stderr)

        scratch = DoorScratch()
        self.addCleanup(scratch.cleanup)
        scratch.write("DOOR.SYS", door_sys())
        port = free_tcp_port()
        log_path = scratch.file("door.log")
        with open(log_path, "wb") as log:
            door = subprocess.Popen([harness.minvault_bin(), "minvault.cfg"], cwd=scratch.path,
                                    stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                    env=dict(env, MINVAULT_COM1=f"listen:127.0.0.1:{port}"))
        self.addCleanup(lambda: door.poll() is None and (door.kill(), door.wait()))
        with TelnetCaller("127.0.0.1", port).connect() as caller:
            caller.wait_for("Choice:")
            self.assertEqual(os.listdir(directory), [], "no socket in a directory others may write")
            caller.send("q")
            caller.wait_closed()
        self.assertEqual(door.wait(timeout=harness.DEFAULT_TIMEOUT), 0)
        with open(log_path, "rb") as log:
            self.assertIn(b"Sysop console not offered", log.read())

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root and setpriv")
    def test_another_user_is_turned_away_by_the_door_and_by_mvconsole(self):
        door = HeadlessDoor(self)
        path = os.path.join(door.socket_dir, door.sockets()[0])
        # Open the way to the socket for everyone, so only the credential checks stand.
        os.chmod(door.runtime, 0o711)
        os.chmod(door.socket_dir, 0o711)
        os.chmod(path, 0o666)
        nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]
        intruder = ("import socket, sys\n"
                    "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
                    "s.settimeout(%r)\n"
                    "s.connect(sys.argv[1])\n"  # reaching the door; a failure here fails the test
                    "try:\n"
                    "    s.sendall(bytes([2, 1, 0, 1]))\n"
                    "    answer = s.recv(4096)\n"
                    "except (BrokenPipeError, ConnectionResetError):\n"
                    "    answer = b''\n"
                    "sys.stdout.write(repr(answer))\n") % harness.DEFAULT_TIMEOUT
        result = subprocess.run(nobody + [sys.executable, "-c", intruder, path], capture_output=True, text=True,
                                timeout=harness.DEFAULT_TIMEOUT * 2)
        self.assertEqual((result.returncode, result.stdout), (0, "b''"),
                         "the door closes on another user without a word: " + result.stderr)

        listed = subprocess.run(nobody + [mvconsole_bin()], env=door.env, capture_output=True,
                                text=True, stdin=subprocess.DEVNULL, timeout=harness.DEFAULT_TIMEOUT)
        self.assertEqual(listed.returncode, 1)
        self.assertIn("belongs to another user", listed.stderr)
        # The door's own user still attaches.
        console = door.attach()
        console.send(KEY_DETACH)
        self.assertEqual(console.wait_exit(), 0)
        self.assertEqual(door.quit(), 0)


class OtherUsersAndSmallTerminals(unittest.TestCase):
    def test_root_is_told_of_another_users_door_and_how_to_reach_it(self):
        reason = ThrowawayUser.skip_reason()
        if reason:
            self.skipTest(reason)
        user = ThrowawayUser("mvcons").create()
        self.addCleanup(user.remove)
        scratch = DoorScratch()
        self.addCleanup(scratch.cleanup)
        scratch.write("DOOR.SYS", door_sys())
        user.own(scratch.path)
        port = free_tcp_port()
        # The user's door keeps its sockets where a user without a runtime directory does.
        door_env = dict(os.environ, TERM="xterm", MINVAULT_COM1=f"listen:127.0.0.1:{port}")
        door_env.pop("XDG_RUNTIME_DIR", None)
        door = subprocess.Popen([harness.minvault_bin(), "minvault.cfg"], cwd=scratch.path, env=door_env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                preexec_fn=user.demote())
        self.addCleanup(lambda: door.poll() is not None or (door.kill(), door.wait()))
        self.addCleanup(shutil.rmtree, f"/tmp/minvault-{user.uid}", True)
        caller = TelnetCaller("127.0.0.1", port).connect()
        self.addCleanup(caller.hang_up)
        caller.wait_for("Choice:")

        # Root, with no door of its own.
        runtime = tempfile.mkdtemp(prefix="minvault-runtime-")
        self.addCleanup(shutil.rmtree, runtime, True)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, TERM="xterm")
        listed = subprocess.run([mvconsole_bin()], env=env, capture_output=True, text=True,
                                timeout=harness.DEFAULT_TIMEOUT)
        self.assertEqual((listed.returncode, listed.stdout), (0, "No doors are running.\n"))
        self.assertIn("Doors of other users run here", listed.stderr)
        self.assertIn(f"user {user.name}: node 1\n", listed.stderr)
        self.assertIn(f"sudo -u ", listed.stderr)

        console = PtyProgram([mvconsole_bin(), "1"], env=env)
        self.addCleanup(console.close)
        console.start()
        self.assertEqual(console.wait_exit(), 1)
        said = console.output.decode()
        self.assertIn("no door is running on node 1.", said)
        self.assertIn(f"user {user.name}: node 1", said)
        self.assertIn("mvconsole 1", said)
        caller.send("q")
        caller.wait_closed()
        self.assertEqual(door.wait(timeout=harness.DEFAULT_TIMEOUT), 0)

    def test_the_console_refuses_a_terminal_smaller_than_the_doors_screen(self):
        door = HeadlessDoor(self)
        for rows, cols in ((20, 80), (25, 60)):
            with self.subTest(size=(cols, rows)):
                console = PtyProgram([mvconsole_bin(), "1"], env=door.env, rows=rows, cols=cols)
                self.addCleanup(console.close)
                console.start()
                self.assertEqual(console.wait_exit(), 1)
                self.assertIn(f"needs a terminal of at least 80x25; this one is {cols}x{rows}",
                              console.output.decode())
        # The door never saw a console and serves its caller on.
        self.assertEqual(door.quit(), 0)


if __name__ == "__main__":
    unittest.main()
