"""The node's settings as NAME=value lines of the configuration file: a door started
with an empty environment and the settings in the file does exactly what it did with
the same settings in its environment; a line the door does not know stops it at start
with its line number; the bank is where MINVAULT_BANK says, whatever the working
directory, and a new one is never made in silence."""

import os
import re
import shutil
import subprocess
import unittest

from harness import DoorScratch, bank_record, minvault_bin, mvbank_bin

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "drop", "DOOR.SYS")
TIMEOUT = 60


def without_stamps(log):
    return re.sub(r"^\S+ \S+ ", "", log, flags=re.M)


class SettingsFile(unittest.TestCase):
    def prepare(self):
        scratch = DoorScratch(max_store="100")
        self.addCleanup(scratch.cleanup)
        shutil.copy(FIXTURE, scratch.file("DOOR.SYS"))
        bank_dir = scratch.file("bank")
        os.makedirs(bank_dir)
        with open(os.path.join(bank_dir, "minvault.dat"), "wb") as out:
            out.write(bank_record("JOHNNY", 20))  # the fixture DOOR.SYS's alias, the account
        return scratch, bank_dir

    def call(self, scratch, env):
        """Deposit 10, then quit; the door runs in the node directory, not the bank's."""
        door = scratch.door(args=("minvault.cfg",), env=env)
        door.cwd = scratch.path
        door.start()
        self.addCleanup(door.close)
        door.wait_for("Choice:")
        door.send("2")
        door.wait_for("Amount:")
        door.type_line("10")
        door.wait_for("You currently have 30 minutes in the bank")
        door.send("q")
        self.assertEqual(door.wait_exit(), 0)
        return door

    def outcome(self, scratch, bank_dir):
        with open(os.path.join(bank_dir, "minvault.dat"), "rb") as src:
            bank = src.read()
        with open(os.path.join(bank_dir, "minvault.log")) as src:
            log = without_stamps(src.read())
        return bank, scratch.read("minvault.res"), log, sorted(os.listdir(scratch.path)), sorted(os.listdir(bank_dir))

    def test_the_file_runs_with_an_empty_environment_as_the_environment_did(self):
        settings = {"MINVAULT_HANDBACK": "result", "MINVAULT_COM1": "stdio"}
        by_env, env_bank = self.prepare()
        self.call(by_env, dict(os.environ, MINVAULT_BANK=env_bank, **settings))
        by_file, file_bank = self.prepare()
        by_file.add_settings(MINVAULT_BANK=file_bank, **settings)
        self.call(by_file, {})  # PtyProgram adds TERM and LANG alone

        env_outcome = self.outcome(by_env, env_bank)
        file_outcome = self.outcome(by_file, file_bank)
        self.assertEqual(file_outcome, env_outcome)
        self.assertIn("event=deposit amount=10 bank=20->30", file_outcome[2])
        self.assertRegex(file_outcome[1].decode(), r"^net=-10\n")
        self.assertNotIn("minvault.dat", file_outcome[3], "no second bank in the working directory")

    def test_an_unknown_line_stops_the_door_with_its_line_number(self):
        scratch, _ = self.prepare()
        scratch.add_settings(MINVAULT_HANDBACK="result", MINVAULT_HANDBAK="oops")
        # The sysop's text goes to a standard error that is no terminal (a BBS's log).
        done = subprocess.run([minvault_bin(), "minvault.cfg"], cwd=scratch.path,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
        self.assertEqual(done.returncode, 0)
        self.assertIn(b"ERROR in configuration file 'minvault.cfg': line 9 names an unknown setting: MINVAULT_HANDBAK!",
                      done.stderr)
        self.assertFalse(os.path.exists(scratch.file("minvault.res")))

    def test_a_new_bank_is_made_only_where_named_and_says_so(self):
        scratch, _ = self.prepare()
        fresh = scratch.file("fresh")
        os.makedirs(fresh)
        scratch.add_settings(MINVAULT_BANK=fresh, MINVAULT_COM1="stdio")
        door = scratch.door(args=("minvault.cfg",), env={})
        door.start()
        self.addCleanup(door.close)
        door.wait_for("Choice:")
        door.send("q")
        self.assertEqual(door.wait_exit(), 0)
        self.assertTrue(os.path.exists(os.path.join(fresh, "minvault.dat")))
        self.assertFalse(os.path.exists(scratch.file("minvault.dat")))
        with open(os.path.join(fresh, "minvault.log")) as src:
            self.assertRegex(src.read(), rf'event=new-bank amount=0 bank=0->0 nodetime=\S+ message="New, empty bank file made in {re.escape(fresh)}"')

        # mvbank, run from anywhere, checks the same bank and says where it looked.
        done = subprocess.run([mvbank_bin(), scratch.file("minvault.cfg"), "check"], cwd="/",
                              capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn(f"checked the bank in {fresh}\n", done.stdout)


if __name__ == "__main__":
    unittest.main()
