"""What the door's local console and the editor need of their terminal: one the system
knows that can place the cursor, and for the editor at least 80 x 25. Each says so and
ends with exit code 0 instead of running blind or taking no key. The editor's farewell
picture stays on the terminal in its colours after the editor has ended."""

import os
import unittest

from harness import DoorScratch, PtyProgram, minvault_bin, mvedit_bin
from test_editor import door_record


class TerminalNeeds(unittest.TestCase):
    def setUp(self):
        self.scratch = DoorScratch()
        self.addCleanup(self.scratch.cleanup)
        self.scratch.write("minvault.dat", door_record("JOHN SMITH", 10))

    def run_program(self, argv, term, rows=25, cols=80):
        env = dict(os.environ, TERM=term)
        env.pop("MINVAULT_SYSOP_CONSOLE", None)
        program = PtyProgram(argv, cwd=self.scratch.path, env=env, rows=rows, cols=cols)
        self.addCleanup(program.close)
        return program.start()

    def test_a_local_logon_on_an_unusable_terminal_says_what_it_needs(self):
        for term, reason in (("nosuchterm", "the terminal type 'nosuchterm' is not known on this system"),
                             ("dumb", "the terminal type 'dumb' cannot place the cursor")):
            with self.subTest(term):
                door = self.run_program([minvault_bin(), "minvault.cfg", "/L"], term)
                door.wait_for("ERROR: The sysop's console needs a terminal the system knows:")
                self.assertEqual(door.wait_exit(), 0)
                self.assertIn(reason, door.output.decode("utf-8"))
                self.assertNotIn(b"Please enter your name", door.output, "it ends before asking")

    def test_a_local_screen_on_a_small_terminal_says_what_it_needs_and_serves_on(self):
        for rows, cols in ((20, 60), (24, 80)):
            with self.subTest(size=(cols, rows)):
                door = self.run_program([minvault_bin(), "minvault.cfg", "/L"], "xterm", rows=rows, cols=cols)
                door.wait_for("Please enter your name:")
                door.type_line("John Smith")
                note = f"The local screen needs 80x25; this terminal is {cols}x{rows}."
                door.wait_until(lambda: door.row(rows).startswith(note), note)
                door.send("q")
                self.assertEqual(door.wait_exit(), 0)

    def test_the_editor_on_an_unusable_terminal_says_what_it_needs(self):
        cases = [
            ("xterm", 20, 60, "this terminal is 60x20"),
            ("xterm", 25, 79, "this terminal is 79x25"),
            ("dumb", 25, 80, "the terminal type 'dumb' cannot place the cursor"),
            ("nosuchterm", 25, 80, "the terminal type 'nosuchterm' is not known on this system"),
        ]
        for term, rows, cols, reason in cases:
            with self.subTest(term=term, size=(cols, rows)):
                editor = self.run_program([mvedit_bin(), "minvault.cfg"], term, rows=rows, cols=cols)
                self.assertEqual(editor.wait_exit(), 0)
                said = editor.output.decode("utf-8")
                self.assertIn("at least 80x25", said)
                self.assertIn(reason, said)
                self.assertNotIn("Minvault Time Editor", said, "no screen was drawn")
        self.assertEqual(self.scratch.read("minvault.dat"), door_record("JOHN SMITH", 10))

    def test_the_farewell_picture_keeps_its_colours(self):
        editor = self.run_program([mvedit_bin(), "minvault.cfg"], "xterm")
        editor.wait_for("<Q>uit")
        editor.send("q")
        self.assertEqual(editor.wait_exit(), 0)
        at = editor.find("MVEdit v4.1")
        self.assertIsNotNone(at, editor.text())
        colours = set()
        for row in editor.screen.buffer.values():
            for cell in row.values():
                if cell.data == "\u2588":
                    colours.add((cell.fg, cell.bold))
        # Light blue, light green, light red and white block letters (bright: bold).
        self.assertTrue({("blue", True), ("green", True), ("red", True)} <= colours, colours)


if __name__ == "__main__":
    unittest.main()
