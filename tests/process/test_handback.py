"""The real door with the time hand-back set per node: with none, both transactions are
refused and no file anywhere changes; with the result form and no doors.tmp, the door
starts from the session's minutes and the result file carries the call; an unknown
form is a clear start-up error."""

import os
import unittest

from harness import DoorScratch, bank_record


class Handback(unittest.TestCase):
    def setUp(self):
        self.scratch = DoorScratch()
        self.addCleanup(self.scratch.cleanup)
        self.scratch.write("minvault.dat", bank_record("JANE CALLER", 20))

    def start(self, handback):
        door = self.scratch.door(env=dict(os.environ, MINVAULT_HANDBACK=handback))
        door.start()
        self.addCleanup(door.close)
        return door

    def logon(self, door):
        door.wait_for("Please enter your name:")
        door.type_line("Jane Caller")
        door.wait_for("Choice:")

    def snapshot(self):
        files = {}
        for root, _, names in os.walk(self.scratch.path):
            for name in names:
                if name == "minvault.log":
                    continue
                with open(os.path.join(root, name), "rb") as src:
                    files[os.path.relpath(os.path.join(root, name), self.scratch.path)] = src.read()
        return files

    def test_none_refuses_both_transactions_and_changes_nothing(self):
        before = self.snapshot()
        door = self.start("none")
        self.logon(door)
        door.send("1")
        door.wait_for("Sorry, this BBS cannot add time to your call, so nothing can be withdrawn!")
        door.wait_for("Choice:")
        door.send("2")
        door.wait_for("Sorry, this BBS cannot take time back, so nothing can be deposited!")
        door.wait_for("Choice:")
        self.assertIsNotNone(door.find("You currently have 20 minutes in the bank"))
        door.send("q")
        self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(self.snapshot(), before)
        log = self.scratch.read("minvault.log").decode()
        self.assertEqual(log.count("event=refuse-host"), 2, log)

    def test_result_form_without_doors_tmp(self):
        os.remove(self.scratch.node_file)
        door = self.start("doorstmp,result")
        self.logon(door)
        door.send("1")
        door.wait_for("Amount:")
        door.type_line("5")
        door.wait_for("You currently have 15 minutes in the bank")
        door.send("2")
        door.wait_for("Amount:")
        door.type_line("12")
        door.wait_for("You currently have 27 minutes in the bank")
        door.send("q")
        self.assertEqual(door.wait_exit(), 0)
        self.assertFalse(os.path.exists(self.scratch.node_file))
        self.assertEqual(self.scratch.bank()[0][2], 27)
        result = self.scratch.read("minvault.res").decode()
        self.assertRegex(result, r"^net=-7\nleft=\d+\nlogoff=0\n$")
        log = self.scratch.read("minvault.log").decode()
        self.assertIn("event=deposit amount=12 bank=15->27", log)
        self.assertIn("handback=result:-7", log)

    def test_unknown_form_is_a_start_up_error(self):
        before = self.snapshot()
        door = self.start("doors.tmp")
        door.wait_for("Please enter your name:")
        door.type_line("Jane Caller")
        door.wait_for('MINVAULT_HANDBACK form "doors.tmp" is unknown')
        self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(self.snapshot(), before)


if __name__ == "__main__":
    unittest.main()
