"""A caller who sends XOFF and never XON holds the door in a send: SIGTERM, SIGHUP, the
sysop's F9, the time limit (the sysop takes the caller's time with F6) and the caller's
hang-up still end it promptly through its exit procedure."""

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
            "SIGTERM": lambda door, caller: os.kill(door.pid, signal.SIGTERM),
            "SIGHUP": lambda door, caller: os.kill(door.pid, signal.SIGHUP),
            "F9": lambda door, caller: door.send(KEY_F9),
            "time limit": lambda door, caller: door.send(KEY_F6 * 3),
            "hang-up": lambda door, caller: caller.hang_up(),
        }
        for name, end in ends.items():
            with self.subTest(name):
                door, caller = self.telnet_door(self.scratch(minutes="10"))
                caller.wait_for("Choice:")
                door.wait_for("Time Left")
                # The deposit screen starts; the XOFF behind the key holds it before
                # the door has read the key, so its first byte already waits.
                caller.send(b"2" + XOFF)
                started = time.monotonic()
                end(door, caller)
                self.assert_ended_through_door_exit(door, started)
                if name == "time limit":
                    self.assertIsNotNone(door.find("Sorry, your time has expired!"))


if __name__ == "__main__":
    unittest.main()
