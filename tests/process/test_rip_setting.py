"""MINVAULT_RIP on a telnet caller: never sends no RIPscrip query (the menu comes
without the query's wait); dropfile gives the RIPscrip scene, unasked, to a DOOR32.SYS
caller whose emulation is 3; a value the door does not know asks the terminal as
before and says so on the sysop's terminal at start-up."""

import os
import socket
import unittest

from harness import DoorScratch, node_record
from telnet_caller import TelnetCaller
from test_door32 import door32_sys
from test_line_output import telnet_door
import test_remote_caller

RIP_QUERY = b"\x1b[!"


class RipSetting(unittest.TestCase):
    def setUp(self):
        self.scratch = DoorScratch(bbs_type="GAP", drop_path=".\\", bbs_name="Test BBS")
        self.addCleanup(self.scratch.cleanup)
        self.scratch.write("DOOR.SYS", test_remote_caller.door_sys())
        self.scratch.write_node(node_record(node_time=60))

    def start(self, rip):
        return telnet_door(self, self.scratch, MINVAULT_RIP=rip)

    def quit(self, door, caller):
        caller.send("q")
        caller.wait_closed()
        self.assertEqual(door.wait_exit(), 0)

    def test_never_sends_no_query(self):
        door, caller = self.start("never")
        caller.wait_for("Choice:")
        self.assertNotIn(RIP_QUERY, caller.received)
        self.quit(door, caller)

    def test_an_unknown_value_asks_and_tells_the_sysop(self):
        door, caller = self.start("sometimes")
        caller.wait_for_data(RIP_QUERY)
        caller.send("x")  # no RIPscrip terminal: the wait ends at once
        caller.wait_for("Choice:")
        # A start-up note: on the sysop's terminal before the screen is drawn there.
        door.wait_for_output(b"MINVAULT_RIP is not query, never or dropfile; the terminal is asked")
        self.assertIsNone(caller.find("MINVAULT_RIP"), "the note is the sysop's alone")
        self.quit(door, caller)


class RipFromDoor32(unittest.TestCase):
    def test_dropfile_gives_the_scene_unasked_only_to_an_emulation_3_caller(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("MINVAULT_COM") and not k.startswith("MINVAULT_CHARSET")}
        env.update(MINVAULT_RIP="dropfile", MINVAULT_SYSOP_CONSOLE="1")
        for emulation, rip in ((3, True), (1, False)):
            with self.subTest(emulation=emulation):
                scratch = DoorScratch(bbs_type="DOOR32", drop_path=".\\", bbs_name="Test BBS")
                self.addCleanup(scratch.cleanup)
                scratch.write_node(node_record(node_time=60))
                door_end, caller_end = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
                self.addCleanup(caller_end.close)
                scratch.write("DOOR32.SYS", door32_sys(2, door_end.fileno(), emulation=emulation))
                door = scratch.door(args=("minvault.cfg",), env=env)
                door_end.set_inheritable(True)
                try:
                    door.start()
                finally:
                    door_end.close()
                self.addCleanup(door.close)
                caller = TelnetCaller(None, None)
                caller_end.setblocking(False)
                caller.sock = caller_end
                if rip:
                    caller.wait_for_data(b"<>Minvault time bank<>")  # the scene's last button
                    self.assertIsNone(caller.find("Choice:"), "a RIPscrip caller gets no text prompt")
                else:
                    caller.wait_for("Choice:")
                self.assertNotIn(RIP_QUERY, caller.received, "nobody asked the terminal")
                caller.send("q")
                caller.wait_closed()
                self.assertEqual(door.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
