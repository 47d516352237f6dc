"""Callers who hold the line: one who stops reading (a pseudo-terminal caller on a
serial device or on the door's own standard output), one who floods the line with
option requests and never reads. The door stays bounded in memory, and SIGTERM and
the sysop's F9 still end it promptly through its exit procedure while it waits to
send. (test_xoff_caller: a caller who holds XOFF.)"""

import fcntl
import os
import select
import signal
import socket
import struct
import termios
import time
import unittest

from harness import DoorScratch, node_record
from telnet_caller import DO, IAC, TelnetCaller, free_tcp_port
import test_remote_caller

KEY_F9 = "\x1b[20~"

# Every end is prompt: about two seconds, bounded generously for a loaded machine.
END_TIMEOUT = 15


def big_menu(size):
    """A menu file of about size bytes, so what the door sends cannot fit in the
    kernel's buffers while the caller reads nothing."""
    row = "\x1b[1;33m" + "\xdb" * 60 + "\x1b[0;37m\r\n"
    return (row * (size // len(row) + 1) + "1) Withdraw   2) Deposit   Q) Quit\r\n").encode("latin-1")


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


def wait_for_full_terminal(master, timeout=30):
    """Waits until the terminal's input side, read by nobody, is full (the kernel
    holds at most 4095 bytes there): the door's writes cannot go on."""
    waiting = bytearray(4)
    deadline = time.monotonic() + timeout
    while True:
        fcntl.ioctl(master, termios.FIONREAD, waiting)
        if struct.unpack("i", waiting)[0] >= 4000:
            return
        if time.monotonic() > deadline:
            raise AssertionError("the door's output never filled the terminal")
        select.select([], [], [], 0.05)


def wait_exit_unread(door, timeout):
    """Waits for the door's end without reading its terminal (its caller reads nothing)."""
    pidfd = os.pidfd_open(door.pid)
    try:
        deadline = time.monotonic() + timeout
        while not door._reap(block=False):
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise AssertionError(f"the door did not end within {timeout} s")
            select.select([pidfd], [], [], remaining)
    finally:
        os.close(pidfd)
    return door.exit_code


class StuckCallerBase(unittest.TestCase):
    """The door on a line of the test's choosing, with the sysop's console on its own
    terminal."""

    def scratch(self, minutes="60", menu=None):
        scratch = DoorScratch(bbs_type="GAP", drop_path=".\\", bbs_name="Test BBS")
        self.addCleanup(scratch.cleanup)
        scratch.write("DOOR.SYS", test_remote_caller.door_sys(minutes=minutes))
        scratch.write_node(node_record(node_time=int(minutes)))
        if menu is not None:
            scratch.write("timebank.ans", menu)
        return scratch

    def door(self, scratch, com1):
        env = dict(os.environ, MINVAULT_COM1=com1, MINVAULT_SYSOP_CONSOLE="1")
        door = scratch.door(args=("minvault.cfg",), env=env)
        door.start()
        self.addCleanup(door.close)
        return door

    def telnet_door(self, scratch, receive_buffer=None):
        port = free_tcp_port()
        door = self.door(scratch, f"listen:127.0.0.1:{port}")
        caller = TelnetCaller("127.0.0.1", port)
        if receive_buffer is not None:
            # Set before connecting, so the window the door sees stays small.
            deadline = time.monotonic() + 30
            while True:
                sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
                try:
                    sock.connect(("127.0.0.1", port))
                    break
                except OSError:
                    sock.close()
                    if time.monotonic() > deadline:
                        raise
                    select.select([], [], [], 0.05)
            sock.setblocking(False)
            caller.sock = sock
        else:
            caller.connect()
        self.addCleanup(caller.hang_up)
        return door, caller

    def assert_ended_through_door_exit(self, door, started):
        self.assertEqual(door.wait_exit(END_TIMEOUT), 0)
        self.assertLess(time.monotonic() - started, END_TIMEOUT)
        # DoorExit ran: the status bar is gone from the local screen.
        self.assertNotIn("Time Left", door.row(25))


class StuckCallerTest(StuckCallerBase):
    def test_pseudo_terminal_caller_who_stops_reading_still_lets_f9_end_the_door(self):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        path = os.ttyname(slave)
        os.close(slave)
        door = self.door(self.scratch(menu=big_menu(400_000)), path)
        # The door sends its menu and the caller reads none of it: the door must be
        # stuck in a send once the terminal's buffers are full.
        door.wait_for("Time Left")
        wait_for_full_terminal(master)
        started = time.monotonic()
        door.send(KEY_F9)
        self.assert_ended_through_door_exit(door, started)

    def test_stdio_caller_who_stops_reading_lets_sigterm_end_the_door(self):
        scratch = self.scratch(menu=big_menu(400_000))
        env = dict(os.environ, MINVAULT_COM1="stdio")
        door = scratch.door(args=("minvault.cfg",), env=env)
        door.start()
        self.addCleanup(door.close)
        wait_for_full_terminal(door.fd)
        started = time.monotonic()
        os.kill(door.pid, signal.SIGTERM)
        self.assertEqual(wait_exit_unread(door, END_TIMEOUT), 0)
        self.assertLess(time.monotonic() - started, END_TIMEOUT)

    def test_option_flood_from_a_caller_who_never_reads_leaves_memory_bounded(self):
        door, caller = self.telnet_door(self.scratch(), receive_buffer=4096)
        door.wait_for("Choice:")
        before = resident_kib(door.pid)
        flood = b"".join(bytes([IAC, DO, 40 + i % 60]) for i in range(20_000))
        sent = 0
        stalled_since = time.monotonic()
        # Flood until the door has taken nothing for a second (or 200 MB went in).
        while sent < 200 << 20 and time.monotonic() - stalled_since < 1.0:
            try:
                sent += caller.sock.send(flood)
                stalled_since = time.monotonic()
            except BlockingIOError:
                select.select([], [caller.sock], [], 0.1)
        grown = resident_kib(door.pid) - before
        self.assertLess(sent, 64 << 20, "the door kept reading a caller who never reads")
        self.assertLess(grown, 4 * 1024, f"the door grew by {grown} KiB")
        started = time.monotonic()
        os.kill(door.pid, signal.SIGTERM)
        self.assert_ended_through_door_exit(door, started)


if __name__ == "__main__":
    unittest.main()
