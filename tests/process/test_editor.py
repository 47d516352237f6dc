"""The bank editor (mvedit) on a pseudo-terminal in a scratch directory: paging,
editing, searching and quitting on a bank file in the door's 260-byte format, its
start-up boxes, and the editor working beside the real door and beside a small
stand-in that changes balances the door's way (under the record's lock, on the
balance as it stands on disk) and can hold a record's lock while the editor waits."""

import os
import subprocess
import sys
import textwrap
import unittest

import bankfile
from harness import DoorScratch, PtyProgram, mvedit_bin

# A record as the door writes it, with filler after the name so a test sees whether
# the editor keeps every byte of the records it does not change.
def door_record(name, time_stored, host_word=0, filler=0xA5):
    return bankfile.record(name, time_stored, host_word, filler)


time_stored = bankfile.time_stored
with_time = bankfile.with_time


# A stand-in for a door on another node: it opens the bank with a plain read/write
# open and, for each command on its standard input, locks a record's 260 bytes
# (waiting out conflicts, 60 attempts a second apart, as the door does), reads the
# balance as it stands, changes it and writes it back before it unlocks.
DOOR_LIKE = textwrap.dedent("""
    import fcntl, os, sys, time
    import bankfile
    fd = os.open(sys.argv[1], os.O_RDWR)
    held = set()
    def lock(index):
        for _ in range(60):
            try:
                fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 260, index * 260, os.SEEK_SET)
                return
            except OSError:
                time.sleep(1)
        raise SystemExit("lock wait ran out")
    for line in sys.stdin:
        word, *args = line.split()
        index = int(args[0])
        if word == "lock":
            lock(index)
            held.add(index)
        elif word == "add":
            if index not in held:
                lock(index)
            record = os.pread(fd, 260, index * 260)
            balance = bankfile.time_stored(record, 0) + int(args[1])
            os.pwrite(fd, bankfile.with_time(record, 0, balance), index * 260)
            os.fsync(fd)
            fcntl.lockf(fd, fcntl.LOCK_UN, 260, index * 260, os.SEEK_SET)
            held.discard(index)
        print("ok", flush=True)
""")


class DoorLike:
    def __init__(self, bank_path):
        env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.abspath(__file__)))
        self.process = subprocess.Popen([sys.executable, "-c", DOOR_LIKE, bank_path], env=env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def command(self, text):
        self.process.stdin.write(text + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().strip()
        if answer != "ok":
            raise AssertionError(f"door stand-in failed on {text!r}: {answer!r}")

    def close(self):
        if self.process.returncode is not None:
            return
        self.process.stdin.close()
        self.process.wait(timeout=30)
        self.process.stdout.close()


class EditorProcess(unittest.TestCase):
    def setUp(self):
        self.scratch = DoorScratch()
        self.addCleanup(self.scratch.cleanup)

    def start(self, args=("minvault.cfg",)):
        editor = PtyProgram([mvedit_bin(), *args], cwd=self.scratch.path)
        editor.start()
        self.addCleanup(editor.close)
        return editor

    def shown(self, editor, name, minutes):
        """Waits until the main box shows the record."""
        editor.wait_until(lambda: name in editor.row(11) and f"Time Stored:  {minutes} " in editor.row(12),
                          f"{name} with {minutes} minutes")

    def test_page_edit_search_and_quit_change_only_the_edited_minutes(self):
        bank = (door_record("JOHN SMITH", 10, 0x1111) + door_record("JANE DOE", 20, 0x2222, 0x5A)
                + door_record("BOB JONES", 30, 0x3333, 0x00))
        self.scratch.write("minvault.dat", bank)
        editor = self.start()
        editor.wait_for("Minvault Time Editor v4.1")
        self.shown(editor, "JOHN SMITH", 10)
        editor.wait_for("<P>revious User, <N>ext User, <E>dit Time, <S>earch, <Q>uit")

        editor.send("n")
        self.shown(editor, "JANE DOE", 20)
        editor.send("p")
        self.shown(editor, "JOHN SMITH", 10)
        editor.send("p")
        editor.wait_for("This is the first record.")
        editor.send("\r")
        editor.wait_until(lambda: editor.find("This is the first record.") is None, "the box to go")

        editor.send("N")
        self.shown(editor, "JANE DOE", 20)
        editor.send("e")
        editor.wait_for("Edit Time Stored for JANE DOE")
        editor.wait_for("Input users new amount of time")
        editor.send("4 5\r")
        editor.wait_for("** Invalid Input **")
        editor.send("\r")
        editor.wait_until(lambda: editor.find("** Invalid Input **") is None, "the box to go")
        editor.type_line("45")
        self.shown(editor, "JANE DOE", 45)
        # On disk while the editor still runs.
        self.assertEqual(self.scratch.read("minvault.dat"), with_time(bank, 1, 45))

        editor.send("s")
        editor.wait_for("Search for String")
        editor.type_line("jon")
        editor.wait_for("Do you mean BOB JONES?")
        editor.send("y")
        self.shown(editor, "BOB JONES", 30)
        editor.send("n")
        editor.wait_for("This is the last record.")
        editor.send("\x1b")
        editor.wait_until(lambda: editor.find("This is the last record.") is None, "the box to go")

        editor.send("q")
        self.assertEqual(editor.wait_exit(), 0)
        self.assertIsNotNone(editor.find("MVEdit v4.1"), "the exit screen's credit")
        self.assertIn("\u2588\u2588", editor.text(), "the exit screen's block letters")
        self.assertEqual(self.scratch.read("minvault.dat"), with_time(bank, 1, 45))

    def test_start_up_boxes_end_with_exit_code_zero(self):
        cases = [
            ((), "Command Line Error"),
            (("nosuch.cfg",), "Error reading file: nosuch.cfg"),
            (("minvault.cfg",), "Nobody has used the timebank"),
        ]
        for args, text in cases:
            with self.subTest(text=text):
                editor = self.start(args)
                editor.wait_for(text)
                editor.send("\r")
                self.assertEqual(editor.wait_exit(), 0)
        self.scratch.write("minvault.dat", b"")
        editor = self.start()
        editor.wait_for("Error opening file: MINVAULT.DAT")
        editor.send("\x1b")
        self.assertEqual(editor.wait_exit(), 0)

    def test_without_a_terminal_it_says_so_instead_of_waiting_for_keys(self):
        self.scratch.write("minvault.dat", door_record("JOHN SMITH", 10))
        result = subprocess.run([mvedit_bin(), "minvault.cfg"], cwd=self.scratch.path,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"run it on a terminal", result.stderr)
        self.assertEqual(self.scratch.read("minvault.dat"), door_record("JOHN SMITH", 10))

    def test_editor_and_a_door_at_once_lose_no_change(self):
        bank = (door_record("JOHN SMITH", 10) + door_record("JANE DOE", 20)
                + door_record("BOB JONES", 30))
        self.scratch.write("minvault.dat", bank)
        editor = self.start()
        self.shown(editor, "JOHN SMITH", 10)

        door = DoorLike(self.scratch.file("minvault.dat"))
        self.addCleanup(door.close)
        # The door gets in while the editor holds the file open.
        door.command("add 1 10")
        editor.send("n")
        self.shown(editor, "JANE DOE", 30)

        # The editor's edit, then the door's deposit on top of it.
        editor.send("e")
        editor.wait_for("Edit Time Stored for JANE DOE")
        editor.type_line("45")
        self.shown(editor, "JANE DOE", 45)
        door.command("add 1 5")
        self.assertEqual(time_stored(self.scratch.read("minvault.dat"), 1), 50)

        # While the door holds record 2's lock the editor waits, then reads the record
        # as the door left it.
        door.command("lock 2")
        editor.send("n")
        editor.wait_until(lambda: "JANE DOE" not in editor.row(11), "the fields to be blanked")
        self.assertNotIn("BOB JONES", editor.row(11), "read past the door's lock")
        door.command("add 2 7")
        self.shown(editor, "BOB JONES", 37)

        # Back on record 1 the editor shows the door's deposit.
        editor.send("p")
        self.shown(editor, "JANE DOE", 50)
        editor.send("q")
        self.assertEqual(editor.wait_exit(), 0)
        door.close()
        expected = with_time(with_time(bank, 1, 50), 2, 37)
        self.assertEqual(self.scratch.read("minvault.dat"), expected)

    def test_editor_and_the_real_door_at_once_lose_no_change(self):
        self.scratch.cleanup()
        self.scratch = DoorScratch(max_store="100")
        bank = (door_record("JOHN SMITH", 10) + door_record("JANE CALLER", 25)
                + door_record("BOB JONES", 30))
        self.scratch.write("minvault.dat", bank)
        editor = self.start()
        self.shown(editor, "JOHN SMITH", 10)

        # The door finds its caller's record while the editor holds the file open.
        door = self.scratch.door()
        door.start()
        self.addCleanup(door.close)
        door.log_in()

        # The sysop sets the caller's minutes; then the caller deposits on top of them.
        editor.send("n")
        self.shown(editor, "JANE CALLER", 25)
        editor.send("e")
        editor.wait_for("Edit Time Stored for JANE CALLER")
        editor.type_line("40")
        self.shown(editor, "JANE CALLER", 40)
        door.send("2")
        door.wait_for("Amount:")
        door.type_line("10")
        door.wait_until(lambda: time_stored(self.scratch.read("minvault.dat"), 1) != 40,
                        "the deposit on disk")
        self.assertEqual(time_stored(self.scratch.read("minvault.dat"), 1), 50)

        # The editor pages back onto the record and sees the deposit; its next edit
        # elsewhere leaves the door's change alone.
        editor.send("p")
        self.shown(editor, "JOHN SMITH", 10)
        editor.send("e")
        editor.wait_for("Edit Time Stored for JOHN SMITH")
        editor.type_line("5")
        self.shown(editor, "JOHN SMITH", 5)
        editor.send("n")
        self.shown(editor, "JANE CALLER", 50)

        door.send("q")
        self.assertEqual(door.wait_exit(), 0)
        editor.send("q")
        self.assertEqual(editor.wait_exit(), 0)
        # The door writes its own filler after the name, so the records are compared.
        self.assertEqual(self.scratch.bank(),
                         [("JOHN SMITH", 0, 5), ("JANE CALLER", 0, 50), ("BOB JONES", 0, 30)])
        self.assertEqual(len(self.scratch.read("minvault.dat")), len(bank))


if __name__ == "__main__":
    unittest.main()
