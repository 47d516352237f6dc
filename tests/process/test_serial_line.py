"""The door for a remote caller on a serial device: COM1 set through MINVAULT_COM1 to a
pseudo-terminal that stands for the modem line. The caller on the other side sees the
menu, deposits and quits; closing the line (the modem's hang-up) ends the door with exit
code 0 and the completed deposit on disk. Also the caller on the door's own standard
input and output (MINVAULT_COM1=stdio), as a BBS that runs doors on a pty has it."""

import os
import select
import time
import unittest

import pyte

from harness import DEFAULT_TIMEOUT, DoorScratch, PtyProgram, minvault_bin, node_record
from telnet_caller import BbsScreen
from test_remote_caller import door_sys


class PtyCaller:
    """The caller's end of a pseudo-terminal line: raw bytes both ways, a pyte screen."""

    def __init__(self):
        self.master, slave = os.openpty()
        self.device = os.ttyname(slave)
        os.close(slave)
        self.screen = BbsScreen(80, 25)
        self.stream = pyte.Stream(self.screen)
        self.received = bytearray()

    def pump(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if ready:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            self.received += data
            self.stream.feed(data.decode("cp437"))

    def find(self, wanted):
        return any(wanted in line for line in self.screen.display)

    def wait_for(self, wanted, timeout=DEFAULT_TIMEOUT):
        deadline = time.monotonic() + timeout
        while not self.find(wanted):
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                screen = "\n".join(line.rstrip() for line in self.screen.display)
                raise AssertionError(f"caller waited in vain for {wanted!r}; screen:\n{screen}")
            self.pump(min(remaining, 0.5))

    def send(self, keys):
        os.write(self.master, keys.encode("latin-1"))

    def hang_up(self):
        if self.master is not None:
            os.close(self.master)
            self.master = None


class SerialLine(unittest.TestCase):
    def setUp(self):
        self.scratch = DoorScratch(bbs_type="GAP", drop_path=".\\", bbs_name="Test BBS")
        self.addCleanup(self.scratch.cleanup)
        self.scratch.write("DOOR.SYS", door_sys(baud="19200"))
        self.scratch.write_node(node_record(node_time=60))
        self.caller = PtyCaller()
        self.addCleanup(self.caller.hang_up)
        env = dict(os.environ, MINVAULT_COM1=self.caller.device)
        self.door = self.scratch.door(args=("minvault.cfg",), env=env)
        self.door.start()
        self.addCleanup(self.door.close)

    def test_caller_deposits_and_quits(self):
        self.caller.wait_for("Choice:")
        self.assertIn(b"\x1b[!", self.caller.received, "the RIPscrip query went out")
        self.caller.send("2")
        self.caller.wait_for("Amount:")
        self.caller.send("7\r")
        self.caller.wait_for("You currently have 7 minutes in the bank")
        self.assertEqual(self.scratch.node_time(), 53)
        self.caller.send("Q")
        self.caller.wait_for("Returning you to Test BBS. . .")
        self.assertEqual(self.door.wait_exit(), 0)
        self.assertEqual(self.scratch.bank()[0][2], 7)

    def test_hang_up_ends_the_door_with_the_deposit_kept(self):
        self.caller.wait_for("Choice:")
        self.caller.send("2")
        self.caller.wait_for("Amount:")
        self.caller.send("5\r")
        self.caller.wait_for("You currently have 5 minutes in the bank")
        self.caller.send("1")
        self.caller.wait_for("would you like to withdraw?")
        self.caller.hang_up()
        self.assertEqual(self.door.wait_exit(), 0)
        self.assertEqual(self.scratch.bank()[0][2], 5)
        self.assertEqual(self.scratch.node_time(), 55)


class StdioLine(unittest.TestCase):
    def test_caller_on_standard_input_and_output(self):
        scratch = DoorScratch(bbs_type="GAP", drop_path=".\\", bbs_name="Test BBS")
        self.addCleanup(scratch.cleanup)
        scratch.write("DOOR.SYS", door_sys())
        scratch.write_node(node_record(node_time=60))
        env = dict(os.environ, MINVAULT_COM1="stdio")
        door = PtyProgram([minvault_bin(), "minvault.cfg"], cwd=scratch.path, env=env)
        door.start()
        self.addCleanup(door.close)
        door.wait_for("Choice:")
        self.assertNotIn("Time Left", door.text(), "no local screen is drawn over the caller's")
        door.send("2")
        door.wait_for("Amount:")
        door.send("5\r")
        door.wait_for("You currently have 5 minutes in the bank")
        door.send("q")
        door.wait_for("Returning you to Test BBS. . .")
        self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(scratch.bank()[0][2], 5)
        self.assertEqual(scratch.node_time(), 55)


if __name__ == "__main__":
    unittest.main()
