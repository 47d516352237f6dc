"""The real door in a local session (minvault <cfg> /L) on a pseudo-terminal, in a
scratch directory: logon, status bar, menu, a deposit and a withdrawal through the
node time file and the bank file, the farewell, and the errors of a bad start."""

import os
import re
import unittest

from harness import DoorScratch, bank_record, node_record


class LocalSession(unittest.TestCase):
    def setUp(self):
        self.scratch = DoorScratch(bbs_name="Test BBS")
        self.addCleanup(self.scratch.cleanup)

    def start(self, args=("minvault.cfg", "/L")):
        door = self.scratch.door(args)
        door.start()
        self.addCleanup(door.close)
        return door

    def logon(self, door, name="Jane Caller"):
        door.wait_for("Please enter your name:")
        door.type_line(name)
        door.wait_for("Choice:")

    def test_status_bar_and_menu(self):
        door = self.start()
        door.wait_for("Local Logon")
        self.logon(door)
        # The status bar rows come last in a drawing of the screen, and a drawing may
        # reach the terminal in more than one piece: "Choice:" can stand before they do.
        door.wait_until(lambda: re.search(r"Time Left\s*:\s*60\b", door.row(25)) and "(LOCAL)" in door.row(25),
                        "the status bar's second row")

        bar = door.row(24) + "\n" + door.row(25)
        self.assertIn("Jane Caller", door.row(24))
        at = door.find("Minvault v10.0")
        self.assertIsNotNone(at, bar)
        self.assertEqual(at[1], 24)
        self.assertIn(at[0], (33, 34), "door name centred on the bar")
        self.assertRegex(door.row(24), r"Time On\s*:\s*0\b")
        self.assertRegex(door.row(25), r"Time Left\s*:\s*60\b")
        self.assertIn("Security Level: 0", door.row(25))
        self.assertIn("(LOCAL)", door.row(25))

        self.assertIsNotNone(door.find("Vorlan TimeBank v10.0"))
        self.assertIsNotNone(door.find("You currently have 0 minutes in the bank"))
        for option in ("Options", "1) Withdraw time from the bank", "2) Deposit time in the bank", "Q) Quit"):
            self.assertIsNotNone(door.find(option), option)

        door.send("q")
        door.wait_for("Returning you to Test BBS. . .")
        self.assertEqual(door.wait_exit(), 0)

    def test_menu_file_is_shown_to_an_ansi_caller(self):
        self.scratch.write("timebank.ans", b"\x1b[1;33mBalance @TS@ in v@VER@\x1b[0m\r\nSecond line\r\n")
        door = self.start()
        self.logon(door)
        self.assertIsNotNone(door.find("Balance 0 in v10.0"))
        self.assertIsNotNone(door.find("Second line"))
        self.assertIsNotNone(door.find("Vorlan TimeBank v10.0"))
        self.assertIsNone(door.find("Options"))
        door.send("q")
        self.assertEqual(door.wait_exit(), 0)

    def test_deposit_then_withdraw_moves_minutes_between_node_and_bank(self):
        node_before = node_record(node_time=60, host_word=0xBEEF, flags=0x01)
        self.scratch.write_node(node_before)
        others = bank_record("FIRST CALLER", 5) + bank_record("Second Caller", 7)
        self.scratch.write("minvault.dat", others)

        door = self.start()
        self.logon(door)
        self.assertEqual(len(self.scratch.read("minvault.dat")), len(others) + 260,
                         "a new caller's record is appended")
        self.assertEqual(self.scratch.bank()[2], ("JANE CALLER", 0xBEEF, 0))
        self.assertEqual(self.scratch.read_node(), node_before, "looking at the menu writes nothing")

        door.send("2")
        door.wait_for("You can store up to 30 of your 60 remaining minutes into the bank")
        door.wait_for("Amount:")
        door.type_line("10")
        door.wait_for("You currently have 10 minutes in the bank")
        self.assertEqual(self.scratch.node_time(), 50)
        self.assertEqual(self.scratch.bank()[2][2], 10)
        door.wait_for("Time Left : 50")

        door.send("w")
        door.wait_for("How many of your 10 minutes would you like to withdraw?")
        door.type_line("4")
        door.wait_for("You currently have 6 minutes in the bank")
        self.assertEqual(self.scratch.node_time(), 54)
        self.assertEqual(self.scratch.bank()[2][2], 6)

        node_after = self.scratch.read_node()
        self.assertEqual(len(node_after), 42)
        self.assertEqual(node_after[2:], node_before[2:], "the host's bytes are carried through")
        self.assertEqual(self.scratch.bank()[:2], [("FIRST CALLER", 0, 5), ("Second Caller", 0, 7)])
        self.assertEqual(len(self.scratch.read("minvault.dat")), len(others) + 260)

        door.send("Q")
        door.wait_for("Returning you to Test BBS. . .")
        self.assertEqual(door.wait_exit(), 0)

    def test_returning_caller_finds_the_balance(self):
        self.scratch.write("minvault.dat", bank_record("jane caller", 25))
        door = self.start()
        self.logon(door)
        self.assertIsNotNone(door.find("You currently have 25 minutes in the bank"))
        door.send("q")
        self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(len(self.scratch.read("minvault.dat")), 260)

    def test_deposit_of_all_the_time_logs_off(self):
        self.scratch = DoorScratch(max_store="500")
        self.addCleanup(self.scratch.cleanup)
        door = self.start()
        self.logon(door)
        door.send("d")
        door.wait_for("Amount:")
        door.type_line("60")
        door.wait_for("Returning you to the BBS, where you will be logged off!")
        door.wait_for("Returning you to Test BBS. . .")
        self.assertEqual(door.wait_exit(), 0)
        node = self.scratch.read_node()
        self.assertEqual(self.scratch.node_time(), 0)
        self.assertEqual(node[32] & 0x40, 0x40)
        self.assertEqual(self.scratch.bank()[0][2], 60)

    def test_missing_or_short_node_time_file_is_fatal_error_2(self):
        for content in (None, b"\0" * 41):
            with self.subTest(content=content):
                if content is None:
                    os.remove(self.scratch.node_file)
                else:
                    self.scratch.write_node(content)
                door = self.start()
                door.log_in(until="Error reading file: DOORS.TMP")
                door.wait_for("Please inform the sysop!")
                door.wait_for("Returning to BBS, please wait. . .")
                self.assertEqual(door.wait_exit(), 0)
                self.assertFalse(os.path.exists(self.scratch.file("minvault.dat")))

    def test_bad_door_settings_show_the_usage_text(self):
        for max_store in ("thirty", "40000"):
            with self.subTest(max_store=max_store):
                scratch = DoorScratch(max_store=max_store)
                self.addCleanup(scratch.cleanup)
                door = scratch.door()
                door.start()
                self.addCleanup(door.close)
                door.log_in(until="Bad configuration.  Format for MINVAULT.CFG is:")
                door.wait_for("(The \"security,time\" lines are NOT needed, if you don't want")
                self.assertEqual(door.wait_exit(), 0)

    def test_kit_configuration_errors_end_with_code_0(self):
        cases = (
            ((), "ERROR: Config file name not specified on command line!"),
            (("nope.cfg", "/L"), "ERROR: Unable to open file 'nope.cfg'!"),
        )
        for args, message in cases:
            with self.subTest(args=args):
                door = self.start(args)
                door.wait_for(message)
                self.assertEqual(door.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
