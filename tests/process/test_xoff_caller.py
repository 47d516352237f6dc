"""A caller who sends XOFF and never XON holds the door in a send: SIGTERM, SIGHUP, the
sysop's F9 and the time limit (the sysop takes the caller's time with F6) still end it
promptly through its exit procedure."""

import os
import signal
import time
import unittest

from test_stuck_caller import KEY_F9, StuckCallerBase

KEY_F6 = "\x1b[17~"
XOFF = b"\x13"


class XoffCallerTest(StuckCallerBase):
    def test_caller_holding_xoff_cannot_hold_off_the_ends_of_the_door(self):
        ends = {
            "SIGTERM": lambda door: os.kill(door.pid, signal.SIGTERM),
            "SIGHUP": lambda door: os.kill(door.pid, signal.SIGHUP),
            "F9": lambda door: door.send(KEY_F9),
            "time limit": lambda door: door.send(KEY_F6 * 3),
        }
        for name, end in ends.items():
            with self.subTest(name):
                door, caller = self.telnet_door(self.scratch(minutes="10"))
                caller.wait_for("Choice:")
                door.wait_for("Time Left")
                # The deposit screen starts; the XOFF behind the key holds it.
                caller.send(b"2" + XOFF)
                door.wait_for("Deposit")
                started = time.monotonic()
                end(door)
                self.assert_ended_through_door_exit(door, started)
                if name == "time limit":
                    self.assertIsNotNone(door.find("Sorry, your time has expired!"))


if __name__ == "__main__":
    unittest.main()
