"""The sysop's keys on a real terminal: F6 and F7 change the time left on the status
bar, HOME toggles the key summary, F9 ends the door through its exit procedure, F10
opens chat, and Alt-D runs a shell and comes back to the door as it was."""

import os
import re
import unittest

import harness
import telnet_caller

# What an xterm sends for the sysop's keys (keypad mode), and Alt-D as ESC d.
KEY_F6 = "\x1b[17~"
KEY_F7 = "\x1b[18~"
KEY_F9 = "\x1b[20~"
KEY_F10 = "\x1b[21~"
KEY_HOME = "\x1bOH"
KEY_ALT_D = "\x1bd"
KEY_ESC = "\x1b"

# The bar's minutes left stand right-aligned in columns 77-79, the last cells of a
# drawing of the screen; a drawing that reached the terminal only in part may show
# "Time Left :" with none or one of the digits yet.
TIME_LEFT = re.compile(r"Time Left :\s*(-?\d+)$")


class LocalDoor:
    """The door in a local session on a pseudo-terminal, logged on and at its menu."""

    def __init__(self, test, env=None):
        self.scratch = harness.DoorScratch()
        test.addCleanup(self.scratch.cleanup)
        self.door = self.scratch.door(env=env)
        test.addCleanup(self.door.close)
        self.door.start()
        self.door.wait_for("Please enter your name:")
        self.door.type_line("Test Sysop")
        self.door.wait_for("Choice:")
        self.door.wait_until(lambda: self.time_left() is not None, "the whole status bar")

    def time_left(self):
        """The minutes left on the bar; None while the field is not drawn whole."""
        match = TIME_LEFT.search(self.door.row(25)[:79])
        return int(match.group(1)) if match else None

    def wait_time_left(self, minutes):
        self.door.wait_until(lambda: self.time_left() == minutes, f"Time Left : {minutes}")

    def work_area(self):
        return [self.door.row(number) for number in range(1, 24)]


def door_sys(name="Remote Caller", security=20, minutes=60):
    """A DOOR.SYS for a caller with ANSI on COM1 at 38400 bit/s."""
    lines = [""] * 38
    lines[0] = "COM1:"
    lines[1] = "38400"
    lines[3] = "1"
    lines[9] = name
    lines[10] = "Springfield"
    lines[11] = "555-0100"
    lines[14] = str(security)
    lines[18] = str(minutes)
    lines[19] = "GR"
    lines[35] = name
    lines[37] = "N"
    return harness.crlf_lines(lines)


class SysopKeysTest(unittest.TestCase):
    def test_f7_and_f6_change_the_time_left_on_the_bar(self):
        local = LocalDoor(self)
        start = local.time_left()
        self.assertIsNotNone(start, local.door.text())
        local.door.send(KEY_F7)
        local.wait_time_left(start + 5)
        local.door.send(KEY_F6)
        local.door.send(KEY_F6)
        local.wait_time_left(start - 5)
        # The menu is still waiting for its key: the sysop keys never reach it.
        self.assertIsNotNone(local.door.find("Choice:"))

    def test_home_toggles_the_key_summary(self):
        local = LocalDoor(self)
        # The terminal gets the bar row by row, so wait for both rows of a layout.
        local.door.send(KEY_HOME)
        local.door.wait_until(lambda: "[F6] Take 5 Minutes" in local.door.row(24)
                              and "[F10] Chat Mode" in local.door.row(25), "the help layout")
        self.assertNotIn("Time Left", local.door.row(25))
        local.door.send(KEY_HOME)
        local.door.wait_until(lambda: "Time Left :" in local.door.row(25)
                              and "[F6]" not in local.door.row(24), "the normal layout")
        self.assertIn("[HOME] For Help", local.door.row(25))

    def test_f9_ends_the_door_through_its_exit_procedure(self):
        local = LocalDoor(self)
        local.door.send(KEY_F9)
        self.assertEqual(local.door.wait_exit(), 0)
        # The exit procedure erased the status bar before the end.
        self.assertNotIn("Time Left", local.door.row(25))

    def test_f10_opens_chat_and_esc_brings_the_screen_back(self):
        local = LocalDoor(self)
        before = local.work_area()
        local.door.send(KEY_F10)
        local.door.wait_for("[ Chat Mode ]")
        local.door.send("Hello caller")
        local.door.wait_for("Hello caller")
        self.assertEqual(local.door.find("Hello caller"), (1, 1))
        local.door.send(KEY_ESC)
        local.door.wait_until(lambda: local.door.find("[ Chat Mode ]") is None and local.work_area()[:22] == before[:22],
                              "the menu screen after chat")
        local.door.wait_for("Choice:")

    def test_alt_d_runs_a_shell_and_exit_returns_to_the_door(self):
        env = dict(os.environ, COMSPEC="/bin/sh", PS1="shell$ ")
        local = LocalDoor(self, env=env)
        before = local.work_area()
        door_dir = os.readlink(f"/proc/{local.door.pid}/cwd")
        local.door.send(KEY_ALT_D)
        local.door.wait_for("Type EXIT to return to the door")
        marker = os.path.join(local.scratch.path, "shell-ran")
        local.door.send(f"cd / && echo ran > '{marker}' && echo shell-done\r")
        local.door.wait_for("shell-done")
        local.door.send("exit\r")
        local.door.wait_until(lambda: local.work_area()[:22] == before[:22], "the menu screen after the shell")
        local.door.wait_until(lambda: local.time_left() is not None, "the whole status bar after the shell")
        self.assertTrue(os.path.exists(marker))
        self.assertEqual(os.readlink(f"/proc/{local.door.pid}/cwd"), door_dir)
        # The door takes keys again.
        start = local.time_left()
        local.door.send(KEY_F7)
        local.wait_time_left(start + 5)

    def test_f10_chats_with_a_remote_caller(self):
        scratch = harness.DoorScratch()
        self.addCleanup(scratch.cleanup)
        scratch.write("DOOR.SYS", door_sys())
        port = telnet_caller.free_tcp_port()
        env = dict(os.environ, MINVAULT_COM1=f"listen:127.0.0.1:{port}", MINVAULT_SYSOP_CONSOLE="1")
        door = scratch.door(args=("minvault.cfg",), env=env)
        self.addCleanup(door.close)
        door.start()
        caller = telnet_caller.TelnetCaller("127.0.0.1", port).connect()
        self.addCleanup(caller.hang_up)
        caller.wait_for("Choice:")
        door.wait_for("Choice:")
        caller_before = [caller.row(number) for number in range(1, 23)]

        door.send(KEY_F10)
        caller.wait_for("[ Chat Mode ]")
        door.wait_for("[ Chat Mode ]")
        self.assertIsNone(caller.find("Choice:"), "the menu stays behind the chat panes")
        caller.send("hi sysop")
        door.wait_for("hi sysop")
        self.assertEqual(door.find("hi sysop"), (1, 12))
        caller.wait_for("hi sysop")
        self.assertEqual(caller.find("hi sysop"), (1, 12))
        # The caller's ESC is only text: chat goes on and the sysop still writes above.
        caller.send("\x1b")
        door.send("hello caller")
        caller.wait_for("hello caller")
        self.assertEqual(caller.find("hello caller"), (1, 1))
        self.assertIsNotNone(door.find("[ Chat Mode ]"))

        door.send(KEY_ESC)
        caller.wait_until(lambda: caller.find("[ Chat Mode ]") is None
                          and [caller.row(n) for n in range(1, 23)] == caller_before, "the menu after chat")
        door.wait_until(lambda: door.find("[ Chat Mode ]") is None, "the menu after chat on the local screen")
        door.wait_for("Choice:")
        caller.send("q")
        self.assertEqual(door.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
