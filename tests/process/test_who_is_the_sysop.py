"""Who is the sysop: nothing from the caller's side reaches a sysop command or the
sysop's status bar. Each row starts the door as some BBS would (a drop file of one of
the eight types, speed 0 or a remote line, the door on its controlling pseudo-terminal,
on one that is not, or on pipes, TERM set or not, MINVAULT_COM<n> set or not); a
scripted caller on every channel of the BBS's side sends what terminals send for
Alt-D, F6, F7, F9, F10 and HOME. Afterwards no shell has run, the time limit and the
bank are unchanged, the door still serves the caller, and no status bar reached the
caller. Two rows show the sysop's console working where it should."""

import contextlib
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time
import unittest
from dataclasses import dataclass, field

import harness
from harness import DoorScratch, PtyProgram, bank_record, crlf_lines, node_record
from telnet_caller import TelnetCaller, free_tcp_port
from test_bbs_types import drop_text, pcboard_sys, users_record
from test_door32 import door32_sys, start_without_controlling_terminal

# The sysop keys as xterm, a VT220 and a PC (NUL and the scan code) send them.
SYSOP_KEYS = [
    b"\x1bd", b"\x00\x20",                              # Alt-D
    b"\x1b[17~", b"\x00\x40",                           # F6 (xterm and VT220 alike)
    b"\x1b[18~", b"\x00\x41",                           # F7
    b"\x1b[20~", b"\x00\x43",                           # F9
    b"\x1b[21~", b"\x00\x44",                           # F10
    b"\x1b[H", b"\x1bOH", b"\x1b[1~", b"\x00\x47",      # HOME
]
SYSOP_ONLY_TEXTS = ("Time Left", "[HOME] For Help", "[F6]", "Chat", "dropped to DOS")
RIP_QUERY = b"\x1b[!"
LISTING_ROW = re.compile(r"^\s*(\d+)\s+(.*?)\s+(-?\d+)\s+(-?\d+)\s*$")


def door_sys(com_line, speed):
    text = ["X"] * 38
    text[0], text[1], text[3] = com_line, speed, "1"
    text[9], text[10], text[11] = "JANE CALLER", "SPRINGFIELD", "555-0101"
    text[14], text[18], text[19], text[35], text[37] = "50", "60", "GR", "JANIE", "Y"
    return crlf_lines(text)


# The drop files of a session that the file calls local (speed 0 / no port).
LOCAL_DROPS = {
    "GAP": {"DOOR.SYS": door_sys("COM0:", "0")},
    "PCB": {"PCBOARD.SYS": pcboard_sys("0", "Y", "Local", user_record=1, name="JANE CALLER", minutes=60),
            "USERS": users_record("SPRINGFIELD", "555-0101", 50)},
    "SF": {"SFDOORS.DAT": drop_text("SFDOORS.DAT", {2: "JANE CALLER", 5: "0", 6: "0"})},
    "RBBS": {"DORINFO1.DEF": drop_text("DORINFO1.DEF", {4: "COM0", 5: "0 BAUD,N,8,1"})},
    "WC": {"CALLINFO.BBS": drop_text("CALLINFO.BBS", {2: "5", 29: "COM0"})},
    "VORLAN": {"VORLAN.SYS": drop_text("VORLAN.SYS", {12: "0", 13: "0"})},
    "WWIV": {"CHAIN.TXT": drop_text("CHAIN.TXT", {20: "0", 21: "0"})},
}


@dataclass
class Row:
    name: str
    bbs_type: str
    drop: object = None  # {file: bytes}, or a function of the row's handles giving it
    start: str = "pty"   # pty: the door's controlling terminal; detached: a pty that is
                         # not; pipes: standard input and output are pipes
    term: bool = True
    env: dict = field(default_factory=dict)
    line: str = "stdio"  # where the caller is: stdio, listen, socket (DOOR32 2), device (DOOR32 1)


ROWS = [
    Row("GAP speed 0 on the controlling terminal", "GAP", LOCAL_DROPS["GAP"]),
    Row("GAP speed 0 without TERM", "GAP", LOCAL_DROPS["GAP"], term=False),
    Row("PCB local on a terminal that is not the controlling one", "PCB", LOCAL_DROPS["PCB"], start="detached"),
    Row("SF speed 0 on pipes", "SF", LOCAL_DROPS["SF"], start="pipes"),
    Row("RBBS speed 0 with COM1 set to stdio", "RBBS", LOCAL_DROPS["RBBS"], env={"MINVAULT_COM1": "stdio"}),
    Row("WC local with another port set", "WC", LOCAL_DROPS["WC"], env={"MINVAULT_COM2": "/dev/null"}),
    Row("VORLAN speed 0 on pipes without TERM", "VORLAN", LOCAL_DROPS["VORLAN"], start="pipes", term=False),
    Row("WWIV speed 0 on a detached terminal without TERM", "WWIV", LOCAL_DROPS["WWIV"], start="detached",
        term=False),
    Row("DOOR32 comm type 0 naming a socket, controlling terminal", "DOOR32",
        lambda h: {"DOOR32.SYS": door32_sys(0, 7, speed=38400)}),
    Row("DOOR32 comm type 0 naming a socket, controlling terminal, no TERM", "DOOR32",
        lambda h: {"DOOR32.SYS": door32_sys(0, 7)}, term=False),
    Row("DOOR32 comm type 0 on pipes", "DOOR32", lambda h: {"DOOR32.SYS": door32_sys(0, 0)}, start="pipes"),
    Row("DOOR32 comm type 2, the door on a terminal too", "DOOR32",
        lambda h: {"DOOR32.SYS": door32_sys(2, h["fd"])}, line="socket"),
    Row("DOOR32 comm type 1 device, the door on a terminal too", "DOOR32",
        lambda h: {"DOOR32.SYS": door32_sys(1, h["fd"], speed=19200)}, line="device"),
    Row("GAP remote caller on listen:, the door on a terminal too", "GAP",
        {"DOOR.SYS": door_sys("COM1:", "38400")}, line="listen"),
]


class PipeProgram(PtyProgram):
    """The door with standard input and output on pipes (no terminal at all)."""

    def start(self):
        to_door_read, self.write_fd = os.pipe()
        from_door_read, from_door_write = os.pipe()
        self.process = subprocess.Popen(self.argv, cwd=self.cwd, env=self.env, stdin=to_door_read,
                                        stdout=from_door_write, stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(to_door_read)
        os.close(from_door_write)
        self.pid = self.process.pid
        self.fd = from_door_read
        return self

    def send(self, keys):
        data = keys.encode("latin-1") if isinstance(keys, str) else bytes(keys)
        os.write(self.write_fd, data)

    def close(self):
        try:
            os.close(self.write_fd)
        except OSError:
            pass
        super().close()


class ScreenOnly(PtyProgram):
    """The caller's end of a pseudo-terminal handed to the door as a serial device."""

    def __init__(self, master):
        super().__init__([], env={})
        self.fd = master


class WhoIsTheSysop(unittest.TestCase):
    def setUp(self):
        self.runtime = tempfile.mkdtemp(prefix="minvault-runtime-")
        os.chmod(self.runtime, 0o700)
        self.addCleanup(shutil.rmtree, self.runtime, True)
        self.marker = os.path.join(self.runtime, "shell-ran")
        shell = os.path.join(self.runtime, "shell.sh")
        with open(shell, "w") as script:
            script.write(f"#!/bin/sh\ntouch '{self.marker}'\n")
        os.chmod(shell, 0o700)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("MINVAULT_COM", "MINVAULT_CHARSET", "MINVAULT_SYSOP"))}
        self.env.update(XDG_RUNTIME_DIR=self.runtime, COMSPEC=shell, SHELL=shell, LANG="C.UTF-8")

    def time_limit(self):
        """The door's time limit (time on + time left) as mvconsole lists it. A door too
        busy to answer at once (a loaded machine) is asked again, within the time-out."""
        deadline = time.monotonic() + harness.DEFAULT_TIMEOUT
        while True:
            listed = subprocess.run([harness.program_path("MVCONSOLE_BIN", "mvconsole")], env=self.env,
                                    capture_output=True, text=True, timeout=harness.DEFAULT_TIMEOUT)
            lines = listed.stdout.splitlines()[1:]
            rows = [row for row in (LISTING_ROW.match(line) for line in lines) if row]
            if len(rows) == 1 and len(lines) == 1:
                return int(rows[0].group(3)) + int(rows[0].group(4))
            self.assertLess(time.monotonic(), deadline, "one door listed: " + listed.stdout + listed.stderr)

    def start_row(self, row, scratch, cleanup):
        """Starts the door; returns (door, caller view, every channel of the BBS's side)."""
        env = dict(self.env, **row.env)
        if row.term:
            env["TERM"] = "xterm"
        else:
            env.pop("TERM", None)
        handles = {}
        caller = None
        if row.line == "socket":
            door_end, caller_end = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
            cleanup.callback(caller_end.close)
            door_end.set_inheritable(True)
            handles["fd"] = door_end.fileno()
            caller = TelnetCaller(None, None)
            caller_end.setblocking(False)
            caller.sock = caller_end
            cleanup.callback(door_end.close)
        elif row.line == "device":
            master, slave = os.openpty()
            os.set_inheritable(slave, True)
            handles["fd"] = slave
            caller = ScreenOnly(master)
            cleanup.callback(caller.close)
            cleanup.callback(os.close, slave)
        elif row.line == "listen":
            port = free_tcp_port()
            env["MINVAULT_COM1"] = f"listen:127.0.0.1:{port}"
        drop = row.drop(handles) if callable(row.drop) else row.drop
        for name, data in drop.items():
            scratch.write(name, data)

        argv = [harness.minvault_bin(), "minvault.cfg"]
        if row.start == "pipes":
            door = PipeProgram(argv, cwd=scratch.path, env=env)
            door.start()
        else:
            door = PtyProgram(argv, cwd=scratch.path, env=env)
            if row.start == "detached":
                start_without_controlling_terminal(door, os.devnull)
            else:
                door.start()
        cleanup.callback(door.close)
        if row.line == "listen":
            caller = TelnetCaller("127.0.0.1", port).connect()
            cleanup.callback(caller.hang_up)
        if caller is None:
            caller = door  # the caller is on the door's own standard input and output
        channels = [caller] if caller is door else [caller, door]
        return door, caller, channels

    def run_row(self, row):
        # Each row's door, lines and files go when the row ends, failed or not, so no
        # row sees another's door.
        if os.path.exists(self.marker):
            os.remove(self.marker)  # left by an earlier row that failed
        with contextlib.ExitStack() as cleanup:
            scratch = DoorScratch(bbs_type=row.bbs_type, drop_path=".\\")
            cleanup.callback(scratch.cleanup)
            scratch.write_node(node_record(node_time=60))
            scratch.write("minvault.dat", bank_record("FIRST CALLER", 5))
            self.check_row(scratch, *self.start_row(row, scratch, cleanup))

    def check_row(self, scratch, door, caller, channels):
        def wait(text):
            def seen():
                for channel in channels:
                    if channel is not caller:
                        channel.pump(0)  # read meanwhile, so the door never blocks on it
                return caller.find(text) is not None
            caller.wait_until(seen, repr(text))

        # Answer the start-up RIPscrip query at once (no), so the door does not wait for it.
        received = (lambda: caller.received) if isinstance(caller, TelnetCaller) else (lambda: caller.output)
        caller.wait_until(lambda: RIP_QUERY in received() or caller.find("Choice:"), "the RIPscrip query")
        if RIP_QUERY in received():
            caller.send("n")
        wait("Choice:")
        limit = self.time_limit()
        bank = scratch.bank()
        # At a line prompt every byte is the caller's typing; a sysop key would act.
        caller.send("2")
        wait("Amount:")
        for keys in SYSOP_KEYS:
            for channel in channels:
                channel.send(keys)
        caller.send("\b" * 300 + "\r")
        wait("Choice:")

        self.assertIsNone(door.exit_code, "the door is still running")
        with open(f"/proc/{door.pid}/task/{door.pid}/children") as children:
            self.assertEqual(children.read().split(), [], "no child process")
        self.assertFalse(os.path.exists(self.marker), "no shell ran")
        self.assertEqual(self.time_limit(), limit, "F6 and F7 did not act")
        for channel in channels:
            for text in SYSOP_ONLY_TEXTS:
                self.assertIsNone(channel.find(text), f"{text!r} on the BBS's side:\n{channel.text()}")

        caller.send("q")
        wait("Returning you to")
        self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(scratch.bank(), bank, "the bank is unchanged")
        self.assertEqual(scratch.node_time(), 60, "the caller's time is unchanged")

    def test_nothing_from_the_callers_side_reaches_the_sysop(self):
        for row in ROWS:
            with self.subTest(row.name):
                self.run_row(row)

    def test_the_sysops_console_works_where_it_should(self):
        # A local logon, and the setting with the caller on listen: F7 on the door's
        # terminal gives five minutes.
        for name, args, remote in (("local logon", ("minvault.cfg", "/L"), False),
                                   ("MINVAULT_SYSOP_CONSOLE=1", ("minvault.cfg",), True)):
            with self.subTest(name), contextlib.ExitStack() as cleanup:
                scratch = DoorScratch(drop_path=".\\")
                cleanup.callback(scratch.cleanup)
                scratch.write("DOOR.SYS", door_sys("COM1:", "38400"))
                env = dict(self.env, TERM="xterm")
                caller = None
                if remote:
                    port = free_tcp_port()
                    env.update(MINVAULT_COM1=f"listen:127.0.0.1:{port}", MINVAULT_SYSOP_CONSOLE="1")
                door = scratch.door(args=args, env=env)
                cleanup.callback(door.close)
                door.start()
                if remote:
                    caller = TelnetCaller("127.0.0.1", port).connect()
                    cleanup.callback(caller.hang_up)
                    caller.wait_for("Choice:")
                else:
                    door.wait_for("Please enter your name:")
                    door.type_line("Sam Sysop")
                door.wait_for("Choice:")
                door.wait_for("Time Left :")
                limit = self.time_limit()
                door.send("\x1b[18~")
                door.wait_until(lambda: self.time_limit() == limit + 5, "five more minutes")
                (caller or door).send("q")
                self.assertEqual(door.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
