"""The real door with the time hand-back set per node: on each form, a small fake of
its host's read-back rule gives the caller exactly what the bank gave; with none,
both transactions are refused and no file anywhere changes; with the result form and no doors.tmp, the door
starts from the session's minutes and the result file carries the call; an unknown
form is a clear start-up error."""

import os
import unittest

from harness import DoorScratch, bank_record, crlf_lines, node_record


def door_sys_52(balance):
    """A 52-line DOOR.SYS whose line 42 is the caller's minute balance."""
    return crlf_lines([str(balance) if number == 42 else f"line {number}" for number in range(1, 53)])


def lines_of(data):
    return data.decode("latin-1").replace("\r\n", "\n").split("\n")


# What each host gives the caller (negative: takes) after the door, by its read-back
# rule, from the files in the scratch directory.
def doorstmp_host(scratch, minute_balance):
    return scratch.node_time() - 60


def moduser_host(scratch, minute_balance):
    if not os.path.exists(scratch.file("MODUSER.DAT")):
        return 0
    lines = lines_of(scratch.read("MODUSER.DAT"))
    assert lines[0] == "0" and lines[1:8] == [""] * 7, lines
    minutes = int(lines[8])
    return minutes if minutes >= 0 else -min(-minutes, minute_balance)


def doorsys_host(scratch, minute_balance):
    line42 = lines_of(scratch.read("DOOR.SYS"))[41]
    return int(line42) - minute_balance if line42.isdigit() else 0


def result_host(scratch, minute_balance):
    if not os.path.exists(scratch.file("minvault.res")):
        return 0
    values = dict(line.split("=", 1) for line in lines_of(scratch.read("minvault.res")) if line)
    return int(values["net"])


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
        door.log_in()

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

    def test_each_host_gives_what_the_bank_gave(self):
        # (form, host rule, minute balance, deposit taken)
        for form, host, minute_balance, deposited in (
                ("doorstmp", doorstmp_host, 0, True),
                ("moduser", moduser_host, 50, False),
                ("doorsys", doorsys_host, 3, True),
                ("result", result_host, 0, True)):
            with self.subTest(form=form):
                self.scratch.write("minvault.dat", bank_record("JANE CALLER", 20))
                self.scratch.write("DOOR.SYS", door_sys_52(minute_balance))
                for name in ("MODUSER.DAT", "minvault.res"):
                    if os.path.exists(self.scratch.file(name)):
                        os.remove(self.scratch.file(name))
                self.scratch.write_node(node_record(node_time=60))
                door = self.start(form)
                self.logon(door)
                door.send("1")
                door.wait_for("Amount:")
                door.type_line("10")
                door.wait_for("You currently have 10 minutes in the bank")
                door.send("2")
                if deposited:
                    door.wait_for("Amount:")
                    door.type_line("4")
                    door.wait_for("You currently have 14 minutes in the bank")
                else:
                    door.wait_for("Sorry, this BBS cannot take time back, so nothing can be deposited!")
                door.wait_for("Choice:")
                door.send("q")
                self.assertEqual(door.wait_exit(), 0)
                bank_gave = 20 - self.scratch.bank()[0][2]
                self.assertEqual(bank_gave, 6 if deposited else 10)
                self.assertEqual(host(self.scratch, minute_balance), bank_gave)

    def test_unknown_form_is_a_start_up_error(self):
        before = self.snapshot()
        door = self.start("doors.tmp")
        door.log_in(until='MINVAULT_HANDBACK form "doors.tmp" is unknown')
        self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(self.snapshot(), before)


if __name__ == "__main__":
    unittest.main()
