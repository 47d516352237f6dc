"""The conventions of a Linux tool in every program: --help prints the usage on
standard output with exit code 0, --version the program's name and the one version
of the project with exit code 0, and an unknown option the usage on standard error
with exit code 2. The door keeps its own start-up message and exit code 0 for a
configuration file that does not open, and its parameter 2 keeps its meaning."""

import os
import re
import subprocess
import tempfile
import unittest

import harness

SOURCE = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
TIMEOUT = 60
PROGRAMS = {
    "minvault": ("MINVAULT_BIN", "minvault"),
    "mvedit": ("MVEDIT_BIN", "mvedit"),
    "mvbank": ("MVBANK_BIN", "mvbank"),
    "mvconsole": ("MVCONSOLE_BIN", "mvconsole"),
}


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as src:
        return re.search(r"project\(Minvault VERSION ([0-9.]+)", src.read()).group(1)


def run(argv, cwd=None):
    # Standard input from /dev/null: no program may wait for a terminal here.
    return subprocess.run(argv, capture_output=True, text=True, timeout=TIMEOUT, cwd=cwd,
                          stdin=subprocess.DEVNULL)


class StandardOptions(unittest.TestCase):
    def test_help_version_and_unknown_options_of_every_program(self):
        version = project_version()
        for name, (env_name, relative) in PROGRAMS.items():
            program = harness.program_path(env_name, relative)
            with self.subTest(name, option="--help"):
                for option in ("--help", "-h"):
                    done = run([program, option])
                    self.assertEqual((done.returncode, done.stderr), (0, ""), option)
                    self.assertTrue(done.stdout.startswith(f"Usage: {name} "), done.stdout)
                    self.assertIn(f"{name}(1)", done.stdout)
            with self.subTest(name, option="--version"):
                done = run([program, "--version"])
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assertEqual(done.stdout.splitlines()[0], f"{name} (Minvault) {version}")
            with self.subTest(name, option="--bogus"):
                done = run([program, "--bogus"])
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stdout, "")
                self.assertTrue(done.stderr.startswith(f"{name}: unknown option '--bogus'\nUsage: {name} "),
                                done.stderr)

    def test_the_door_keeps_its_start_up_error_and_parameter_two(self):
        with tempfile.TemporaryDirectory() as scratch:
            # A missing configuration file is the door's own start-up error: exit 0.
            done = run([harness.minvault_bin(), "nope.cfg"], cwd=scratch)
            self.assertEqual(done.returncode, 0)
            self.assertIn("ERROR: Unable to open file 'nope.cfg'!", done.stdout + done.stderr)
            self.assertNotIn("Usage:", done.stdout + done.stderr)
            # An option as parameter 2 is the IRQ's text, not an option: still the
            # configuration file is what is missing.
            done = run([harness.minvault_bin(), "nope.cfg", "--help"], cwd=scratch)
            self.assertEqual(done.returncode, 0)
            self.assertIn("ERROR: Unable to open file 'nope.cfg'!", done.stdout + done.stderr)
            # A file whose name starts with "--" is still reached by its path.
            done = run([harness.minvault_bin(), "./--odd.cfg"], cwd=scratch)
            self.assertIn("ERROR: Unable to open file './--odd.cfg'!", done.stdout + done.stderr)


if __name__ == "__main__":
    unittest.main()
