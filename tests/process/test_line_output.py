"""What reaches the caller on each kind of line: the same session (a coloured menu
screen of some 20 KB, a deposit, the quit) gives the caller exactly the bytes recorded
in tests/fixtures/lines, on a telnet line and on the door's own standard output; and a
paste larger than the receive ring arrives whole while the door reads.

    python3 test_line_output.py record    writes the fixtures with $MINVAULT_BIN
"""

import os
import sys
import unittest

from harness import DoorScratch, node_record
from telnet_caller import TelnetCaller, free_tcp_port
import test_remote_caller

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "lines")


def menu_screen():
    """A menu file of some 20 KB: colours, code page 437 blocks and the balance field."""
    rows = []
    for row in range(120):
        colour = 31 + row % 7
        rows.append(f"\x1b[1;{colour}m\xdb\xb2\xb1\xb0 row {row:03d} " + "\xc4" * 40 +
                    f"\x1b[0;37m \xfe @TS@ minutes\x1b[K")
    rows.append("1) Withdraw   2) Deposit   Q) Quit")
    return "".join(f"{row}\r\n" for row in rows).encode("latin-1")


def scratch_for(test):
    scratch = DoorScratch(bbs_type="GAP", drop_path=".\\", bbs_name="Test BBS")
    test.addCleanup(scratch.cleanup)
    scratch.write("DOOR.SYS", test_remote_caller.door_sys())
    scratch.write("timebank.ans", menu_screen())
    scratch.write_node(node_record(node_time=60, host_word=0xBEEF))
    return scratch


def telnet_door(test, scratch, **extra_env):
    """The door on a telnet listener with its terminal the sysop's, and its caller."""
    port = free_tcp_port()
    env = dict(os.environ, MINVAULT_COM1=f"listen:127.0.0.1:{port}", MINVAULT_SYSOP_CONSOLE="1", **extra_env)
    door = scratch.door(args=("minvault.cfg",), env=env)
    door.start()
    test.addCleanup(door.close)
    caller = TelnetCaller("127.0.0.1", port).connect()
    test.addCleanup(caller.hang_up)
    return door, caller


def stdio_door(test, scratch):
    """The door whose own terminal is the caller's (a BBS that runs doors on a pty)."""
    env = dict(os.environ, MINVAULT_COM1="stdio")
    env.pop("MINVAULT_SYSOP_CONSOLE", None)
    door = scratch.door(args=("minvault.cfg",), env=env)
    door.start()
    test.addCleanup(door.close)
    return door


def telnet_session(test):
    """The caller's data bytes (telnet commands removed) of one scripted session."""
    scratch = scratch_for(test)
    door, caller = telnet_door(test, scratch)
    caller.wait_for("Choice:")
    caller.send("2")
    caller.wait_for("Amount:")
    caller.type_line("10")
    caller.wait_for_data(b"\xfe 10 minutes")
    caller.send("q")
    caller.wait_closed()
    test.assertEqual(door.wait_exit(), 0)
    return bytes(caller.received)


def stdio_session(test):
    scratch = scratch_for(test)
    door = stdio_door(test, scratch)
    door.wait_for("Choice:")
    door.send("2")
    door.wait_for("Amount:")
    door.type_line("10")
    door.wait_for_output(b"\xfe 10 minutes")
    door.send("q")
    test.assertEqual(door.wait_exit(), 0)
    return bytes(door.output)


SESSIONS = {"telnet": telnet_session, "stdio": stdio_session}


def fixture_path(kind):
    return os.path.join(FIXTURES, f"session_{kind}.bin")


class LineOutputTest(unittest.TestCase):
    def test_each_line_kind_carries_the_session_byte_for_byte(self):
        for kind, session in SESSIONS.items():
            with self.subTest(kind):
                with open(fixture_path(kind), "rb") as src:
                    expected = src.read()
                got = session(self)
                if got != expected:
                    at = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b),
                              min(len(got), len(expected)))
                    self.fail(f"{kind}: {len(got)} bytes against {len(expected)} recorded; first "
                              f"difference at {at}: {got[at:at + 40]!r} against {expected[at:at + 40]!r}")

    def test_paste_larger_than_the_ring_is_echoed_whole(self):
        """Every byte of a paste at the amount prompt comes back as its echo, on a
        telnet line and on a pseudo-terminal."""
        paste = b"1234567890" * 300
        scratch = scratch_for(self)
        door, caller = telnet_door(self, scratch)
        caller.wait_for("Choice:")
        caller.send("2")
        caller.wait_for("Amount:")
        start = len(caller.received)
        caller.send(paste)
        caller.wait_until(lambda: len(caller.received) - start >= len(paste),
                          f"{len(paste)} echoed bytes (got {len(caller.received) - start})")
        self.assertEqual(bytes(caller.received[start:start + len(paste)]), paste)
        caller.hang_up()
        self.assertEqual(door.wait_exit(), 0)

        scratch = scratch_for(self)
        door = stdio_door(self, scratch)
        door.wait_for("Choice:")
        door.send("2")
        door.wait_for("Amount:")
        start = len(door.output)
        door.send(paste)
        door.wait_until(lambda: len(door.output) - start >= len(paste),
                        f"{len(paste)} echoed bytes (got {len(door.output) - start})")
        self.assertEqual(bytes(door.output[start:start + len(paste)]), paste)


def record():
    class Recorder(unittest.TestCase):
        def runTest(self):
            pass

    os.makedirs(FIXTURES, exist_ok=True)
    for kind, session in SESSIONS.items():
        recorder = Recorder()
        data = session(recorder)
        recorder.doCleanups()
        with open(fixture_path(kind), "wb") as out:
            out.write(data)
        print(f"{kind}: {len(data)} bytes")


if __name__ == "__main__":
    if sys.argv[1:] == ["record"]:
        record()
    else:
        unittest.main()
