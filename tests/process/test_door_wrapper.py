"""The example wrapper script for BBSes that keep no doors.tmp: a node work directory
(configuration line 6) that does not exist is named on standard error and the script
ends with a non-zero code before the door starts; the caller's minutes come from the
drop file the configuration names, the one of this call, never from another drop
file left beside it."""

import os
import shutil
import struct
import subprocess
import unittest

import harness
from harness import DoorScratch, crlf_lines

HOSTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "hosts")

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "examples",
                      "minvault-door.sh")


class DoorWrapper(unittest.TestCase):
    def test_a_missing_node_work_directory_is_named_and_fails(self):
        scratch = DoorScratch(node_dir="node7")
        self.addCleanup(scratch.cleanup)
        os.remove(scratch.node_file)
        os.rmdir(scratch.node_dir)
        env = dict(os.environ, MINVAULT=harness.minvault_bin())
        result = subprocess.run(["sh", SCRIPT, scratch.path, "minvault.cfg", "30"], env=env,
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=harness.DEFAULT_TIMEOUT)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("node work directory 'node7/' (line 6 of minvault.cfg) does not exist", result.stderr)
        self.assertFalse(os.path.exists(scratch.node_dir), "nothing was created in its place")


    def run_wrapper(self, scratch, *args):
        """The wrapper with a door that does nothing, so doors.tmp stays as it wrote it."""
        env = dict(os.environ, MINVAULT="/bin/true")
        result = subprocess.run(["sh", SCRIPT, *args, scratch.path, "minvault.cfg"], env=env,
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=harness.DEFAULT_TIMEOUT)
        self.assertEqual(result.returncode, 0, result.stderr)
        return scratch.node_time()

    def test_minutes_come_from_the_drop_file_the_configuration_names(self):
        # Synchronet's node directory: its DOOR32.SYS of this call (49 minutes left)
        # beside a DOOR.SYS an earlier call left there (79).
        cases = [
            ("DOOR32", {"DOOR32.SYS": "synchronet3.22", "DOOR.SYS": "synchronet3.22"}, 49),
            ("GAP", {"DOOR32.SYS": "synchronet3.22", "DOOR.SYS": "synchronet3.22"}, 79),
            ("DOOR32", {"DOOR.SYS": "synchronet3.22"}, 0),  # the named file is missing
            ("WWIV", {"chain.txt": "wwiv5", "door.sys": "wwiv5"}, 4),  # 299.00 seconds
            ("gap", {"door.sys": "wwiv5", "door32.sys": "wwiv5"}, 3),
            ("DOOR32", {"DOOR32.SYS": "enigma", "DOOR.SYS": "enigma"}, 546),
        ]
        for bbs_type, files, minutes in cases:
            with self.subTest(bbs_type=bbs_type, files=sorted(files)):
                scratch = DoorScratch(bbs_type=bbs_type, drop_path="drop\\")
                self.addCleanup(scratch.cleanup)
                os.makedirs(scratch.file("drop"))
                for name, host in files.items():
                    shutil.copy(os.path.join(HOSTS, host, name), scratch.file(os.path.join("drop", name)))
                self.assertEqual(self.run_wrapper(scratch), minutes)

    def test_the_calls_own_drop_directory_wins_over_line_2(self):
        scratch = DoorScratch(bbs_type="DOOR32", drop_path="drop\\")
        self.addCleanup(scratch.cleanup)
        os.makedirs(scratch.file("drop"))
        os.makedirs(scratch.file("call-1234"))
        door32 = ["2", "-1", "115200", "BBS", "2", "Alice Caller", "Alice", "30", "{}", "1", "1"]
        scratch.write(os.path.join("drop", "DOOR32.SYS"), crlf_lines([str(m) for m in door32]).replace(b"{}", b"84"))
        scratch.write(os.path.join("call-1234", "door32.sys"), crlf_lines(door32).replace(b"{}", b"59"))
        self.assertEqual(self.run_wrapper(scratch, "-d", scratch.file("call-1234")), 59)
        node = scratch.read_node()
        self.assertEqual(node, struct.pack("<h", 59) + bytes(40))


if __name__ == "__main__":
    unittest.main()
