"""A sysop terminal that nobody reads (a stalled ssh session, a paused terminal) holds
up nobody: with MINVAULT_SYSOP_CONSOLE=1 and the caller on a serial device, a menu file
of some 370 KB reaches the caller whole while the door's own terminal is not read at
all, and once it is read again the sysop's screen shows the screen as it stands then,
not a replay of what scrolled past."""

import os
import time
import unittest

from harness import DEFAULT_TIMEOUT, DoorScratch, node_record
from test_serial_line import PtyCaller
import test_remote_caller

ROWS = 3100


def big_menu():
    """Some 370 KB of coloured rows, numbered, and a last row to look for."""
    rows = []
    for row in range(ROWS):
        colour = 31 + row % 7
        rows.append(f"\x1b[1;{colour}m\xdb\xb2\xb1\xb0 row {row:05d} " + "\xc4" * 80 + "\x1b[0;37m @TS@\x1b[K")
    rows.append("End of the big menu")
    return "".join(f"{row}\r\n" for row in rows).encode("latin-1")


def wait_for_bytes(caller, wanted, after):
    """Pumps the caller's line until wanted arrives behind the first `after` bytes."""
    deadline = time.monotonic() + DEFAULT_TIMEOUT
    while caller.received.find(wanted, after) < 0:
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            raise AssertionError(f"the caller waited in vain for {wanted!r}")
        caller.pump(min(remaining, 0.5))


class UnreadSysopTerminal(unittest.TestCase):
    def setUp(self):
        self.scratch = DoorScratch(bbs_type="GAP", drop_path=".\\", bbs_name="Test BBS")
        self.addCleanup(self.scratch.cleanup)
        self.scratch.write("DOOR.SYS", test_remote_caller.door_sys())
        self.menu = big_menu()
        self.assertGreater(len(self.menu), 365_000)
        self.scratch.write("timebank.ans", self.menu)
        self.scratch.write_node(node_record(node_time=60))

    def test_the_caller_gets_everything_while_the_sysop_terminal_is_not_read(self):
        caller = PtyCaller()
        self.addCleanup(caller.hang_up)
        env = dict(os.environ, MINVAULT_COM1=caller.device, MINVAULT_SYSOP_CONSOLE="1", MINVAULT_RIP="never")
        door = self.scratch.door(args=("minvault.cfg",), env=env)
        door.start()
        self.addCleanup(door.close)

        # The door's terminal is not read from here on: the caller still gets the whole
        # menu file and the prompt after it.
        caller.wait_for("End of the big menu")
        caller.wait_for("Choice:")
        self.assertIn(b"row %05d" % (ROWS - 1), caller.received)
        self.assertGreaterEqual(len(caller.received), len(self.menu) - ROWS * 4,
                                "the caller got the whole file (the macro shortens each row)")

        # The caller goes on while the sysop's terminal is still not read.
        caller.send("2")
        caller.wait_for("Amount:")
        before = len(caller.received)
        caller.send("10\r")
        # The menu comes again, whole, with the new balance in every row.
        wait_for_bytes(caller, b"End of the big menu", before)
        wait_for_bytes(caller, b"Choice: ", caller.received.find(b"End of the big menu", before))
        self.assertEqual(caller.received.count(b" 10\x1b[K", before), ROWS)
        self.assertEqual(self.scratch.bank()[0][2], 10)

        # Read again, the sysop's screen catches up to the screen as it stands now.
        door.wait_until(lambda: door.find("row %05d" % (ROWS - 1)) is not None and door.find("Choice:") is not None
                        and door.find("Time Left : 50") is not None, "the sysop's screen as it stands")
        self.assertIn("10", door.row(door.find("row %05d" % (ROWS - 1))[1] + 1))

        caller.send("q")
        caller.wait_for("Returning you to Test BBS. . .")
        self.assertEqual(door.wait_exit(), 0)

if __name__ == "__main__":
    unittest.main()
