"""A caller on a pseudo-terminal with an xterm-type terminal: arrow and function keys
(CSI and SS3 forms, Alt with a key) at the menu open nothing and are never echoed;
Backspace sent as DEL edits the amount; a lone ESC at the menu is no choice."""

import os
import unittest

from harness import DoorScratch, PtyProgram, minvault_bin, node_record
from test_remote_caller import door_sys

# Keys whose bytes hold menu keys: F7 (its "1" is Withdraw), Alt-D (its "d" is
# Deposit), Alt-q, F2 in SS3 form ("Q"), arrows, a modified arrow, Linux console F1.
MENU_SEQUENCES = [b"\x1b[18~", b"\x1bd", b"\x1bq", b"\x1bOQ", b"\x1b[A", b"\x1bOB", b"\x1b[1;2D", b"\x1b[[A"]


class CallerKeys(unittest.TestCase):
    def setUp(self):
        self.scratch = DoorScratch(bbs_type="GAP", drop_path=".\\", bbs_name="Test BBS", max_store="100")
        self.addCleanup(self.scratch.cleanup)
        self.scratch.write("DOOR.SYS", door_sys(name="JANE CALLER"))
        self.scratch.write_node(node_record(node_time=60))
        env = {k: v for k, v in os.environ.items() if not k.startswith("MINVAULT_")}
        env["MINVAULT_COM1"] = "stdio"
        self.door = PtyProgram([minvault_bin(), "minvault.cfg"], cwd=self.scratch.path, env=env)
        self.door.start()
        self.addCleanup(self.door.close)

    def prompts(self):
        return self.door.output.count(b"Choice: ")

    def test_sequences_at_the_menu_and_del_in_the_amount(self):
        door = self.door
        door.wait_for("Choice:")
        for sequence in MENU_SEQUENCES:
            with self.subTest(sequence):
                before = len(door.output)
                prompts = self.prompts()
                door.send(sequence)
                # A key after the sequence shows it was taken: "x" is no choice, so the
                # prompt comes again, once.
                door.send("x")
                door.wait_until(lambda: self.prompts() == prompts + 1, "the prompt again")
                after = bytes(door.output[before:])
                self.assertNotIn(sequence[1:], after, "the sequence was echoed")
                self.assertNotIn(b"Amount:", after, "a byte of the sequence opened a dialog")
                self.assertNotIn(b"You ", after, "a byte of the sequence was taken as a choice")
                self.assertNotIn(b"Returning you to", after, "a byte of the sequence quit the door")

        # A lone ESC is a key of its own: no choice, the prompt again.
        prompts = self.prompts()
        door.send(b"\x1b")
        door.wait_until(lambda: self.prompts() == prompts + 1, "the prompt after a lone ESC")

        door.send("2")
        door.wait_for("Amount:")
        door.send(b"19\x7f\x7f1\x1b[D2\r")  # 1 9, DEL DEL, 1, an arrow, 2: twelve
        door.wait_for("You currently have 12 minutes in the bank")
        self.assertEqual(self.scratch.node_time(), 48)
        door.send("q")
        self.assertEqual(door.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
