"""The real door and editor with something other than a regular file in a data file's
place (a FIFO, a device, a directory), and with a stopped peer holding the bank file's
sharing guard: each ends with the message for that file, at once, and a door waiting
on the peer ends through its exit procedure on SIGTERM, SIGHUP or a hang-up."""

import fcntl
import os
import shutil
import signal
import struct
import sys
import time
import unittest

from harness import DoorScratch, PtyProgram, bank_record, mvedit_bin, node_record
from telnet_caller import TelnetCaller, free_tcp_port

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "soak"))
import soak  # noqa: E402

# Seconds an odd file may take to give its message: the door's own sharing waits are
# 60 seconds, so anything near that means it waited where it should have refused.
PROMPT_END = 20

# The byte of a file that an open holds while it tests and places its sharing markers.
SHARING_GUARD_BYTE = 0x7FFFFFFFFFFFFF07


def remove(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path)
    elif os.path.lexists(path):
        os.unlink(path)


def make_odd(path, kind):
    """Puts a FIFO, a link to a device, or a directory at path."""
    remove(path)
    if kind == "fifo":
        os.mkfifo(path)
    elif kind == "directory":
        os.mkdir(path)
    else:
        os.symlink(kind, path)  # a device such as /dev/null or /dev/zero


class OddFiles(unittest.TestCase):
    def setUp(self):
        self.scratch = DoorScratch(bbs_type="GAP", drop_path=".\\")
        self.addCleanup(self.scratch.cleanup)

    def start(self, program):
        program.start()
        self.addCleanup(program.close)
        return program

    def local_door(self):
        door = self.start(self.scratch.door())
        door.wait_for("Please enter your name:")
        door.type_line("Jane Caller")
        return door

    def test_an_odd_file_in_a_data_files_place_gives_its_message_at_once(self):
        cases = [
            # (file, what stands there, message, how the program meets the file)
            ("node1/doors.tmp", "fifo", "Error reading file: DOORS.TMP", "local"),
            ("node1/doors.tmp", "/dev/zero", "Error reading file: DOORS.TMP", "local"),
            ("node1/doors.tmp", "directory", "Error reading file: DOORS.TMP", "local"),
            ("minvault.dat", "fifo", "Unable to open: MINVAULT.DAT!", "local"),
            ("minvault.dat", "/dev/null", "Unable to open: MINVAULT.DAT!", "local"),
            ("minvault.dat", "directory", "Unable to open: MINVAULT.DAT!", "local"),
            ("minvault.log", "fifo", None, "deposit"),
            ("minvault.log", "directory", None, "deposit"),
            ("DOOR.SYS", "fifo", "ERROR: ./DOOR.SYS not found! (not a regular file)", "remote"),
            ("DOOR.SYS", "/dev/zero", "ERROR: ./DOOR.SYS not found! (not a regular file)", "remote"),
            ("minvault.dat", "fifo", "Error opening file: MINVAULT.DAT", "editor"),
        ]
        for name, kind, message, how in cases:
            with self.subTest(file=name, kind=kind, how=how):
                self.scratch.write_node(node_record())
                path = self.scratch.file(name)
                make_odd(path, kind)
                if how == "editor":
                    program = self.start(PtyProgram([mvedit_bin(), "minvault.cfg"], cwd=self.scratch.path))
                    program.wait_for(message, timeout=PROMPT_END)
                    program.send("\r")
                elif how == "remote":
                    env = dict(os.environ, MINVAULT_COM1=f"listen:127.0.0.1:{free_tcp_port()}")
                    program = self.start(self.scratch.door(args=("minvault.cfg",), env=env))
                    program.wait_for(message, timeout=PROMPT_END)
                elif how == "deposit":
                    # The log is the sysop's: the transaction goes through without it.
                    program = self.local_door()
                    program.wait_for("Choice:")
                    program.send("2")
                    program.wait_for("Amount:")
                    program.type_line("5")
                    program.wait_for("You currently have 5 minutes in the bank", timeout=PROMPT_END)
                    program.send("q")
                else:
                    program = self.local_door()
                    program.wait_for(message, timeout=PROMPT_END)
                self.assertEqual(program.wait_exit(timeout=PROMPT_END), 0)
                self.assertEqual(os.path.isdir(path), kind == "directory", "the odd file stays as it was")
                if kind == "fifo":
                    self.assertTrue(os.path.exists(path) and not os.path.isfile(path))
                program.close()
                remove(path)


class StuckPeer(unittest.TestCase):
    """A peer stopped while it holds the bank file's sharing guard."""

    def setUp(self):
        self.scratch = DoorScratch(bbs_type="GAP", drop_path=".\\")
        self.addCleanup(self.scratch.cleanup)
        self.bank = bank_record("JANE CALLER", 25)
        self.scratch.write("minvault.dat", self.bank)
        self.scratch.write("DOOR.SYS", soak.door_sys("JANE CALLER", 1))
        self.guard = os.open(self.scratch.file("minvault.dat"), os.O_RDWR)
        self.addCleanup(os.close, self.guard)
        # An open-file-description lock: a classic one would go with any close of the
        # file in this process, such as reading the bank back.
        lock = struct.pack("hhqqi4x", fcntl.F_WRLCK, os.SEEK_SET, SHARING_GUARD_BYTE, 1, 0)
        fcntl.fcntl(self.guard, fcntl.F_OFD_SETLK, lock)

    def wait_until_opening_the_bank(self, door, caller, timeout=30):
        """Waits until the door holds a descriptor of the bank file: it is in its open."""
        bank = os.path.realpath(self.scratch.file("minvault.dat"))
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            fd_dir = f"/proc/{door.pid}/fd"
            try:
                for entry in os.listdir(fd_dir):
                    try:
                        if os.readlink(os.path.join(fd_dir, entry)) == bank:
                            return
                    except OSError:
                        continue
            except OSError:
                pass
            door.pump(timeout=0.05)  # both sides read meanwhile, so neither waits on the other
            caller.pump(timeout=0.05)
        self.fail(f"the door never opened the bank file; door's screen:\n{door.text()}\ncaller's:\n{caller.text()}")

    def test_the_door_waiting_on_the_peer_ends_on_a_signal_or_a_hang_up(self):
        for how in ("SIGTERM", "SIGHUP", "hang-up"):
            with self.subTest(how=how):
                port = free_tcp_port()
                env = dict(os.environ, MINVAULT_COM1=f"listen:127.0.0.1:{port}")
                door = self.scratch.door(args=("minvault.cfg",), env=env)
                door.start()
                self.addCleanup(door.close)
                caller = TelnetCaller("127.0.0.1", port).connect()
                self.addCleanup(caller.hang_up)
                self.wait_until_opening_the_bank(door, caller)
                if how == "hang-up":
                    caller.hang_up()
                else:
                    os.kill(door.pid, getattr(signal, how))
                self.assertEqual(door.wait_exit(timeout=PROMPT_END), 0, door.text())
                self.assertEqual(door.row(24).strip() + door.row(25).strip(), "",
                                 "the exit procedure erased the status bar")
                self.assertEqual(self.scratch.read("minvault.dat"), self.bank)
                caller.hang_up()
                door.close()


if __name__ == "__main__":
    unittest.main()
