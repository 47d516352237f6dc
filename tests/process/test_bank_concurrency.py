"""Several real door processes against one minvault.dat, each on its own node: they
create the bank file together, append their callers at once, move minutes on one
shared account without losing any, and wait for a record another process has locked.
Locks from this test are taken with open-file-description locks, as the door's own."""

import fcntl
import os
import struct
import unittest

from harness import DoorScratch, PtyProgram, bank_record, crlf_lines, minvault_bin, node_record

NODES = 4


def holds_open(pid, path):
    """True when process pid has path open."""
    wanted = os.path.realpath(path)
    fd_dir = f"/proc/{pid}/fd"
    try:
        names = os.listdir(fd_dir)
    except FileNotFoundError:
        return False
    for name in names:
        try:
            if os.readlink(os.path.join(fd_dir, name)) == wanted:
                return True
        except OSError:
            continue
    return False


class BankBetweenNodes(unittest.TestCase):
    def setUp(self):
        self.scratch = DoorScratch(max_store="1000")
        self.addCleanup(self.scratch.cleanup)
        for node in range(1, NODES + 1):
            os.makedirs(self.scratch.file(f"node{node}"), exist_ok=True)
            lines = ["GAP", ".\\", "Test BBS", "Test Sysop", "0", f"node{node}\\", "1000"]
            self.scratch.write(f"node{node}.cfg", crlf_lines(lines))
            self.write_node(node, node_record(node_time=60, host_word=0x4000 + node))

    def write_node(self, node, data):
        with open(self.scratch.file(f"node{node}/doors.tmp"), "wb") as out:
            out.write(data)

    def node_time(self, node):
        with open(self.scratch.file(f"node{node}/doors.tmp"), "rb") as src:
            return struct.unpack_from("<h", src.read(), 0)[0]

    def door(self, node):
        door = PtyProgram([minvault_bin(), f"node{node}.cfg", "/L"], cwd=self.scratch.path)
        door.start()
        self.addCleanup(door.close)
        return door

    def log_on_together(self, names):
        """Starts one door per name and types every name before waiting for any menu."""
        doors = [self.door(node) for node in range(1, len(names) + 1)]
        for door in doors:
            door.wait_for("Please enter your name:")
        for door, name in zip(doors, names):
            door.type_line(name)
        for door in doors:
            door.wait_for("Choice:")
        return doors

    def quit_all(self, doors):
        for door in doors:
            door.send("q")
        for door in doors:
            self.assertEqual(door.wait_exit(), 0)

    def test_nodes_that_start_together_each_get_one_record(self):
        names = [f"Caller Number {n}" for n in range(1, NODES + 1)]
        doors = self.log_on_together(names)
        bank = self.scratch.bank()
        self.assertEqual(len(self.scratch.read("minvault.dat")), NODES * 260)
        self.assertEqual(sorted(name for name, _, _ in bank), sorted(n.upper() for n in names))
        for name, host_word, time_stored in bank:
            node = int(name.rsplit(" ", 1)[1])
            self.assertEqual((host_word, time_stored), (0x4000 + node, 0), name)
        self.quit_all(doors)

    def test_no_minute_is_lost_on_a_shared_account(self):
        self.scratch.write("minvault.dat", bank_record("Other Caller", 3) + bank_record("SHARED CALLER", 100))
        doors = self.log_on_together(["Shared Caller"] * NODES)
        # Every door read 100 at logon; each now moves minutes on the same record.
        rounds = (("2", 5), ("1", 3), ("2", 4), ("1", 7))
        dialog_text = {"1": "would you like to withdraw?", "2": "You can store up to"}
        expected = 100
        for key, amount in rounds:
            for door in doors:
                door.send(key)
            # The dialog's own text means the menu (and its "Choice:") has been cleared.
            for door in doors:
                door.wait_for(dialog_text[key])
                door.wait_for("Amount:")
            for door in doors:
                door.type_line(str(amount))
            # The terminal is redrawn top down, so a stale "Choice:" of the old menu can
            # stand below the dialog for a moment: wait for the dialog to be gone too.
            for door in doors:
                door.wait_until(lambda d=door: d.find("Choice:") and not d.find("Amount:"),
                                "the menu after the dialog")
            expected += NODES * (amount if key == "2" else -amount)
            self.assertEqual(self.scratch.bank()[1][2], expected, f"after {key} {amount}")
        self.assertEqual(self.scratch.bank()[0], ("Other Caller", 0, 3))
        self.assertEqual(self.scratch.bank()[1][0], "SHARED CALLER")
        for node in range(1, NODES + 1):
            self.assertEqual(self.node_time(node), 60 - 5 + 3 - 4 + 7, f"node {node}")
        self.assertEqual(len(self.scratch.read("minvault.dat")), 520)
        self.quit_all(doors)

    def test_a_locked_record_is_written_only_after_the_lock_is_gone(self):
        self.scratch.write("minvault.dat", bank_record("Held Caller", 10))
        (door,) = self.log_on_together(["Held Caller"])
        # The dialog reads the record before it is drawn, so the other node takes its
        # lock while the caller is at the amount.
        door.send("2")
        door.wait_for("You can store up to")
        door.wait_for("Amount:")
        with open(self.scratch.file("minvault.dat"), "r+b") as other_node:
            lock = struct.pack("hhqqi4x", fcntl.F_WRLCK, os.SEEK_SET, 0, 260, 0)
            fcntl.fcntl(other_node.fileno(), fcntl.F_OFD_SETLK, lock)
            door.type_line("5")
            # The door holds the bank file open only inside one record operation: once
            # it has it open, it is waiting for the record.
            door.wait_until(lambda: holds_open(door.pid, self.scratch.file("minvault.dat")),
                            "the door to open the bank file")
            self.assertEqual(self.scratch.bank()[0][2], 10, "nothing is written under another's lock")
            self.assertEqual(self.node_time(1), 60)
            unlock = struct.pack("hhqqi4x", fcntl.F_UNLCK, os.SEEK_SET, 0, 260, 0)
            fcntl.fcntl(other_node.fileno(), fcntl.F_OFD_SETLK, unlock)
        door.wait_for("You currently have 15 minutes in the bank")
        self.assertEqual(self.scratch.bank()[0], ("Held Caller", 0, 15))
        self.assertEqual(self.node_time(1), 55)
        self.quit_all([door])


if __name__ == "__main__":
    unittest.main()
