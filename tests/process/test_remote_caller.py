"""The door for a remote caller on a telnet line: a GAP setup (DOOR.SYS naming COM1)
with COM1 set to a telnet listener. The scripted caller connects, sees the menu,
deposits and withdraws, and quits; a caller who hangs up mid-dialog ends the door with
exit code 0 and every completed transaction on disk; and the caller's screen shows what
the sysop's local screen shows."""

import os
import unittest

from harness import DoorScratch, bank_record, crlf_lines, node_record
from telnet_caller import OPT_ECHO, OPT_SGA, WILL, TelnetCaller, free_tcp_port


def door_sys(com_line="COM1:", baud="38400", name="JANE CALLER", security="50", minutes="60",
             graphics="GR", alias="JANIE"):
    """A DOOR.SYS of 38 lines with the fields the door reads set."""
    lines = ["X"] * 38
    lines[0] = com_line
    lines[1] = baud
    lines[3] = "1"
    lines[9] = name
    lines[10] = "SPRINGFIELD, IL"
    lines[11] = "217-555-0101"
    lines[14] = security
    lines[18] = minutes
    lines[19] = graphics
    lines[35] = alias
    lines[37] = "Y"
    return crlf_lines(lines)


class RemoteCaller(unittest.TestCase):
    def setUp(self):
        self.scratch = DoorScratch(bbs_type="GAP", drop_path=".\\", bbs_name="Test BBS")
        self.addCleanup(self.scratch.cleanup)
        self.scratch.write("DOOR.SYS", door_sys())
        self.scratch.write_node(node_record(node_time=60, host_word=0xBEEF))

    def start(self):
        port = free_tcp_port()
        # The door's terminal is the sysop's console: the local screen is drawn there.
        env = dict(os.environ, MINVAULT_COM1=f"listen:127.0.0.1:{port}", MINVAULT_SYSOP_CONSOLE="1")
        door = self.scratch.door(args=("minvault.cfg",), env=env)
        door.start()
        self.addCleanup(door.close)
        caller = TelnetCaller("127.0.0.1", port).connect()
        self.addCleanup(caller.hang_up)
        return door, caller

    def test_caller_deposits_withdraws_and_quits(self):
        self.scratch.write("minvault.dat", bank_record("FIRST CALLER", 5))
        door, caller = self.start()
        caller.wait_for("Choice:")
        self.assertEqual(caller.decoder.negotiations[:2], [(WILL, OPT_ECHO), (WILL, OPT_SGA)],
                         "the door offers WILL ECHO and WILL SUPPRESS-GO-AHEAD first")
        self.assertIsNotNone(caller.find("You currently have 0 minutes in the bank"))
        self.assertIn(b"\x1b[", caller.received, "an ANSI caller gets colour sequences")

        caller.send("2")
        caller.wait_for("Amount:")
        caller.type_line("10")
        caller.wait_for("You currently have 10 minutes in the bank")
        self.assertEqual(self.scratch.node_time(), 50)
        self.assertEqual(self.scratch.bank()[1], ("JANIE", 0xBEEF, 10))

        caller.send("1")
        caller.wait_for("How many of your 10 minutes would you like to withdraw?")
        caller.type_line("4", line_end="\r\n")
        caller.wait_for("You currently have 6 minutes in the bank")
        self.assertEqual(self.scratch.node_time(), 54)
        self.assertEqual(self.scratch.bank()[1][2], 6)

        caller.send("q")
        caller.wait_for("Returning you to Test BBS. . .")
        caller.wait_closed()
        self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(self.scratch.bank(), [("FIRST CALLER", 0, 5), ("JANIE", 0xBEEF, 6)])
        self.assertEqual(self.scratch.node_time(), 54)

    def test_hang_up_mid_dialog_ends_the_door_with_completed_work_on_disk(self):
        door, caller = self.start()
        caller.wait_for("Choice:")
        caller.send("2")
        caller.wait_for("Amount:")
        caller.type_line("10")
        caller.wait_for("You currently have 10 minutes in the bank")
        caller.send("1")
        caller.wait_for("would you like to withdraw?")
        caller.send("3")  # typed, never finished with Enter
        caller.hang_up()
        self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(self.scratch.bank()[0][2], 10)
        self.assertEqual(self.scratch.node_time(), 50)
        # DoorExit ran: the status bar is erased from the local screen.
        self.assertNotIn("Time Left", door.row(25))
        # The sysop is told why, where the key wait writes it, in yellow.
        at = door.find("Loss of Carrier Detected!  Returning to BBS!")
        self.assertIsNotNone(at, door.text())
        self.assertEqual(at[0], 1)
        self.assertEqual(door.screen.buffer[at[1] - 1][0].fg, "brown")
        self.assertTrue(door.screen.buffer[at[1] - 1][0].bold, "yellow is bright brown")

    def assert_same_screen(self, caller, door):
        """Rows 1-23 of the local screen mirror what the caller sees."""
        for number in range(1, 24):
            self.assertEqual(caller.row(number).rstrip(), door.row(number).rstrip(),
                             f"row {number}\ncaller:\n{caller.text()}\nlocal:\n{door.text()}")

    def test_caller_sees_what_the_local_screen_shows(self):
        door, caller = self.start()
        caller.wait_for("Choice:")
        door.wait_for("Choice:")
        self.assert_same_screen(caller, door)
        caller.send("2")
        caller.wait_for("Amount:")
        door.wait_for("Amount:")
        caller.send("12")
        caller.wait_for("Amount: 12")
        door.wait_for("Amount: 12")
        self.assert_same_screen(caller, door)
        caller.type_line("")
        caller.wait_for("You currently have 12 minutes in the bank")
        caller.send("q")
        self.assertEqual(door.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
