"""The example wrapper script for BBSes that keep no doors.tmp: a node work directory
(configuration line 6) that does not exist is named on standard error and the script
ends with a non-zero code before the door starts."""

import os
import subprocess
import unittest

import harness
from harness import DoorScratch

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


if __name__ == "__main__":
    unittest.main()
