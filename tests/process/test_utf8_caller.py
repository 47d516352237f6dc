"""A caller whose terminal speaks UTF-8: COM1 is a telnet listener with
MINVAULT_CHARSET=utf8. The door's code page 437 menu screen (box, shade and square
characters) and its deposit screen reach the caller as UTF-8, which a UTF-8 terminal
emulator shows as the sysop's local screen shows them; the caller's UTF-8 keys come back
to the door as single cp437 characters."""

import os
import unittest

import pyte

import test_remote_caller
from harness import DoorScratch, ProgramTimeout, node_record
from telnet_caller import TelnetCaller, free_tcp_port

# A menu screen of the test's own, written in cp437 as a sysop's ANSI editor saves it.
MENU_ROWS = [
    "\x1b[1;36m╔════════════════════╗",
    "║ ░▒▓█ MINVAULT █▓▒░ ║",
    "╚════════════════════╝\x1b[0;37m",
    "\x1b[1;33m■\x1b[0m Minutes in your account: @TS@",
    "",
    "1) Withdraw   2) Deposit   Q) Quit",
]
MENU_FILE = "".join(f"{row}\r\n" for row in MENU_ROWS).encode("cp437")


class Utf8Caller(TelnetCaller):
    """A telnet caller whose terminal decodes UTF-8 (pyte's byte stream)."""

    def __init__(self, host, port):
        super().__init__(host, port)
        byte_stream = pyte.ByteStream(self.screen)

        class Utf8Feed:
            # The base caller hands each chunk over decoded as cp437; that decoding is
            # one-to-one, so encoding it again gives the bytes as they came.
            @staticmethod
            def feed(text):
                byte_stream.feed(text.encode("cp437"))

        self.stream = Utf8Feed()


class Utf8CallerTest(unittest.TestCase):
    def setUp(self):
        self.scratch = DoorScratch(bbs_type="GAP", drop_path=".\\", bbs_name="Test BBS")
        self.addCleanup(self.scratch.cleanup)
        self.scratch.write("DOOR.SYS", test_remote_caller.door_sys())
        self.scratch.write("timebank.ans", MENU_FILE)
        self.scratch.write_node(node_record(node_time=60))

    def start(self):
        port = free_tcp_port()
        env = dict(os.environ, MINVAULT_COM1=f"listen:127.0.0.1:{port}", MINVAULT_CHARSET="utf8",
                   MINVAULT_SYSOP_CONSOLE="1")
        env.pop("MINVAULT_CHARSET1", None)
        door = self.scratch.door(args=("minvault.cfg",), env=env)
        door.start()
        self.addCleanup(door.close)
        caller = Utf8Caller("127.0.0.1", port).connect()
        self.addCleanup(caller.hang_up)
        return door, caller

    def assert_same_screen(self, caller, door):
        # The caller's screen is whole once its prompt stands; the local screen's
        # drawing may reach its terminal in pieces, the rows that a new screen clears
        # (below the prompt) last.
        try:
            door.wait_until(lambda: all(caller.row(number).rstrip() == door.row(number).rstrip()
                                        for number in range(1, 24)), "the caller's screen on the local screen")
        except ProgramTimeout:
            pass  # the rows below say which differ
        for number in range(1, 24):
            self.assertEqual(caller.row(number).rstrip(), door.row(number).rstrip(),
                             f"row {number}\ncaller:\n{caller.text()}\nlocal:\n{door.text()}")

    def test_menu_and_deposit_screens_show_their_glyphs_and_keys_fold_back(self):
        door, caller = self.start()
        caller.wait_for("Minutes in your account: 0")
        caller.wait_for("Choice:")
        door.wait_for("Choice:")
        for row in ("╔════════════════════╗", "║ ░▒▓█ MINVAULT █▓▒░ ║", "╚════════════════════╝",
                    "■ Minutes in your account: 0"):
            self.assertIsNotNone(caller.find(row), f"{row!r} on the caller's screen:\n{caller.text()}")
        self.assert_same_screen(caller, door)
        caller.received.decode("utf-8")  # strict: not one byte of raw cp437 on the line
        self.assertIn(b"\x1b[1;36m", caller.received, "colour sequences pass untouched")

        caller.send("2")
        caller.wait_for("Amount:")
        door.wait_for("Amount:")
        self.assert_same_screen(caller, door)
        # é typed in UTF-8 is one key for the door: its echo is é again, and one
        # backspace takes it out of the line (the echo moves back one column, where the
        # next key overwrites it).
        caller.send("é".encode("utf-8"))
        caller.wait_for("Amount: é")
        door.wait_for("Amount: é")
        caller.send("\b10")
        caller.wait_for("Amount: 10")
        door.wait_for("Amount: 10")
        caller.type_line("")
        caller.wait_for("Minutes in your account: 10")
        caller.wait_for("Choice:")
        door.wait_for("Choice:")
        self.assert_same_screen(caller, door)
        self.assertEqual(self.scratch.bank()[0][2], 10)
        self.assertEqual(self.scratch.node_time(), 50)

        caller.send("q")
        caller.wait_for("Returning you to Test BBS. . .")
        caller.wait_closed()
        self.assertEqual(door.wait_exit(), 0)
        caller.received.decode("utf-8")


if __name__ == "__main__":
    unittest.main()
