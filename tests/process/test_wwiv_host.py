"""The door with MINVAULT_HANDBACK=wwiv on a stand-in of WWIV 5 as measured: the
DOOR.SYS WWIV writes (data directory on line 33, user number on line 26, name on line
36), config.json above the data directory, and a user.lst of 1024-byte records whose
extratime (float32 seconds at byte 872) moves the caller's time left. After a deposit,
a withdrawal and a deposit of all time, after a kill in the middle of a move and while
another process holds flock on user.lst, extratime holds exactly its start plus the
call's net minutes times 60, the bank the rest, and no other byte of user.lst moves."""

import fcntl
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import unittest

from harness import DoorScratch, PtyProgram, bank_record, crlf_lines, minvault_bin, mvbank_bin

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_journal_recovery import shim_path  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "hosts", "wwiv5")
NOBODY = 65534
AS_NOBODY = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--"]
RECLEN = 1024
EXTRATIME = 872
USER_NUMBER = 2
START_EXTRATIME = 90.5  # WWIV keeps fractions; the door adds whole minutes to them
BANK_START = 30
MINUTES = 20  # DOOR.SYS line 19


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def user_record(name, extratime, seed):
    """A record of random bytes with the name (NUL-ended) and extratime in place."""
    rng = random.Random(seed)
    record = bytearray(rng.getrandbits(8) for _ in range(RECLEN))
    record[0:31] = name.encode().ljust(31, b"\0")
    struct.pack_into("<f", record, EXTRATIME, extratime)
    return bytes(record)


class WwivStandIn:
    """WWIV's files for one caller: <root>/config.json, <root>/data/user.lst, and the
    DOOR.SYS it writes into the door's drop directory."""

    def __init__(self, scratch, record_name="TESTER", minutes=MINUTES):
        self.root = os.path.join(scratch.path, "wwiv")
        self.data = os.path.join(self.root, "data")
        os.makedirs(self.data)
        with open(os.path.join(FIXTURES, "config.json")) as src:
            config = json.load(src)
        assert config["config"]["userreclen"] == RECLEN
        with open(os.path.join(self.root, "config.json"), "w") as out:
            json.dump(config, out, indent=4)
        records = [user_record("", 0.0, 0), user_record("SYSOP", 600.0, 1),
                   user_record(record_name, START_EXTRATIME, 2), user_record("OTHER", -120.0, 3)]
        self.original = b"".join(records)
        self.write(self.original)
        with open(os.path.join(FIXTURES, "door.sys"), encoding="latin-1") as src:
            lines = src.read().splitlines()
        lines[17] = str(60 * minutes)  # line 18: seconds
        lines[18] = str(minutes)       # line 19: minutes
        lines[32] = self.data          # line 33: the data directory
        assert lines[25] == str(USER_NUMBER) and lines[35] == "TESTER"
        scratch.write("DOOR.SYS", crlf_lines(lines))

    @property
    def user_lst(self):
        return os.path.join(self.data, "user.lst")

    def write(self, data):
        with open(self.user_lst, "wb") as out:
            out.write(data)

    def read(self):
        with open(self.user_lst, "rb") as src:
            return src.read()

    def extratime(self):
        return struct.unpack_from("<f", self.read(), USER_NUMBER * RECLEN + EXTRATIME)[0]

    def expected_file(self, net_minutes):
        """user.lst as it must stand: the original with only the caller's field set."""
        data = bytearray(self.original)
        struct.pack_into("<f", data, USER_NUMBER * RECLEN + EXTRATIME, START_EXTRATIME + 60 * net_minutes)
        return bytes(data)


class WwivHost(unittest.TestCase):
    def prepare(self, record_name="TESTER", minutes=MINUTES):
        scratch = DoorScratch(max_store="100")
        self.addCleanup(scratch.cleanup)
        os.remove(scratch.node_file)  # WWIV keeps no doors.tmp
        scratch.add_settings(MINVAULT_HANDBACK="wwiv")
        # The account is the caller's alias (DOOR.SYS line 36), WWIV's user name.
        scratch.write("minvault.dat", bank_record("TESTER", BANK_START))
        return scratch, WwivStandIn(scratch, record_name, minutes)

    def start(self, scratch, env_extra=None, as_user=()):
        env = dict(os.environ, MINVAULT_COM1="stdio", **(env_extra or {}))
        env.pop("MINVAULT_SYSOP_CONSOLE", None)
        env.pop("MINVAULT_HANDBACK", None)
        door = PtyProgram([*as_user, minvault_bin(), "minvault.cfg"], cwd=scratch.path, env=env)
        door.start()
        self.addCleanup(door.close)
        door.wait_for("Choice:")
        return door

    def move(self, door, key, amount, balance):
        door.send(key)
        door.wait_for("Amount:")
        door.type_line(str(amount))
        door.wait_for(f"You currently have {balance} minutes in the bank")

    def assert_call(self, scratch, wwiv, net_minutes):
        """extratime exact, no other byte of user.lst changed, the bank the rest."""
        self.assertEqual(wwiv.extratime(), f32(START_EXTRATIME + 60 * net_minutes))
        self.assertEqual(wwiv.read(), wwiv.expected_file(net_minutes), "nothing else in user.lst moves")
        self.assertEqual(scratch.bank()[0][2] + net_minutes, BANK_START, "no minute made or lost")

    def test_deposit_withdraw_and_deposit_all(self):
        scratch, wwiv = self.prepare()
        door = self.start(scratch)
        self.move(door, "2", 10, 40)
        self.assert_call(scratch, wwiv, -10)
        self.move(door, "1", 5, 35)
        self.assert_call(scratch, wwiv, -5)
        door.send("2")
        door.wait_for("Amount:")
        door.type_line(str(MINUTES - 5))  # all the time the caller has left
        door.wait_for("You have stored away all of your available online time!")
        self.assertEqual(door.wait_exit(), 0)
        self.assert_call(scratch, wwiv, -MINUTES)
        log = scratch.read("minvault.log").decode()
        self.assertIn("event=deposit amount=10 bank=30->40 nodetime=20->10 handback=wwiv:-509.50", log)

    def test_a_withdrawal_past_wwivs_cap_of_32767_seconds_is_refused(self):
        scratch, wwiv = self.prepare(minutes=540)  # WWIV has at most 542 minutes left
        door = self.start(scratch)
        door.send("1")
        door.wait_for("Amount:")
        door.type_line("5")
        door.wait_for("Sorry, this BBS can only add 4 more minutes to your time")
        self.assertEqual(wwiv.read(), wwiv.original)
        door.wait_for("Amount:")
        door.type_line("4")
        door.wait_for("You currently have 26 minutes in the bank")
        self.assert_call(scratch, wwiv, 4)
        door.send("q")
        self.assertEqual(door.wait_exit(), 0)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root and setpriv")
    def test_a_user_lst_this_door_may_not_write_is_told_at_start(self):
        # WWIV's own user keeps user.lst; a door of another user that may only read it
        # says so before the caller moves a minute.
        scratch, wwiv = self.prepare()
        for directory in (scratch.path, wwiv.root, wwiv.data):
            os.chmod(directory, 0o755)
        os.chmod(wwiv.user_lst, 0o644)
        for name in ("minvault.dat", "DOOR.SYS"):
            os.chmod(scratch.file(name), 0o666)
        # On a terminal of its own, as WWIV runs a chain: the caller is there to be told.
        door = PtyProgram(AS_NOBODY + [minvault_bin(), "minvault.cfg"], cwd=scratch.path,
                          env=dict(os.environ, MINVAULT_COM1="stdio"))
        door.start()
        self.addCleanup(door.close)
        door.wait_for_output(f"{wwiv.user_lst} is not there or not writable by this door (uid {NOBODY})".encode())
        self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(wwiv.read(), wwiv.original)
        self.assertEqual(scratch.bank()[0][2], BANK_START)

    def test_a_record_of_another_user_is_never_written(self):
        scratch, wwiv = self.prepare(record_name="SOMEONE ELSE")
        door = scratch.door(args=("minvault.cfg",), env=dict(os.environ, MINVAULT_COM1="stdio"))
        door.start()
        self.addCleanup(door.close)
        door.wait_for('is "SOMEONE ELSE", not the caller "TESTER"')
        self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(wwiv.read(), wwiv.original)
        self.assertEqual(scratch.bank()[0][2], BANK_START)

    def test_a_kill_in_the_middle_of_a_move_is_kept_or_undone_whole(self):
        # (point, call, path part, kept): the bank is written before user.lst.
        for point, call, match, kept in (
                ("after the bank write", "fsync", "minvault.dat", False),
                ("after the field's write", "pwrite", "user.lst", True),
                ("after the field's flush", "fdatasync", "user.lst", True)):
            with self.subTest(point=point):
                scratch, wwiv = self.prepare()
                env = {"LD_PRELOAD": shim_path(), "MINVAULT_KILL_CALL": call, "MINVAULT_KILL_MATCH": match,
                       "MINVAULT_KILL_NTH": "1", "MINVAULT_KILL_WHEN": "after",
                       "ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                              "verify_asan_link_order=0"]))}
                door = self.start(scratch, env)
                door.send("2")
                door.wait_for("Amount:")
                door.type_line("10")
                self.assertEqual(door.wait_exit(), -9)

                door = self.start(scratch)  # the next door recovers at its start
                door.send("q")
                self.assertEqual(door.wait_exit(), 0)
                self.assert_call(scratch, wwiv, -10 if kept else 0)
                self.assertEqual([n for n in os.listdir(scratch.path) if n.endswith(".jnl")], [])

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root and setpriv")
    def test_root_settles_a_killed_door_of_another_user_as_that_user(self):
        # The doors and WWIV run as one user; root's mvbank recover settles the note in
        # a process of that user, the field compared and put back under WWIV's flock.
        for point, call, match, kept in (
                ("after the bank write", "fsync", "minvault.dat", False),
                ("after the field's write", "pwrite", "user.lst", True)):
            with self.subTest(point=point):
                scratch, wwiv = self.prepare()
                for root, dirs, files in os.walk(scratch.path):
                    for name in dirs + files:
                        os.chown(os.path.join(root, name), NOBODY, NOBODY)
                os.chown(scratch.path, NOBODY, NOBODY)
                env = {"LD_PRELOAD": shim_path(), "MINVAULT_KILL_CALL": call, "MINVAULT_KILL_MATCH": match,
                       "MINVAULT_KILL_NTH": "1", "MINVAULT_KILL_WHEN": "after",
                       "ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                              "verify_asan_link_order=0"]))}
                door = self.start(scratch, env, as_user=AS_NOBODY)
                door.send("2")
                door.wait_for("Amount:")
                door.type_line("10")
                self.assertEqual(door.wait_exit(), -9)

                notes = [n for n in os.listdir(scratch.path) if n.endswith(".jnl")]
                self.assertEqual([os.stat(scratch.file(n)).st_uid for n in notes], [NOBODY], "another user's note")
                done = subprocess.run([mvbank_bin(), "minvault.cfg", "recover"], cwd=scratch.path,
                                      capture_output=True, text=True, timeout=120)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertIn(f"{notes[0]}: {'kept' if kept else 'undone'}:", done.stdout)
                self.assert_call(scratch, wwiv, -10 if kept else 0)

    def test_the_door_waits_for_wwivs_flock_and_says_so(self):
        scratch, wwiv = self.prepare()
        door = self.start(scratch)
        holder = open(wwiv.user_lst, "rb")
        self.addCleanup(holder.close)
        fcntl.flock(holder, fcntl.LOCK_EX)  # as WWIV holds it for each read and write
        door.send("2")
        door.wait_for("Amount:")
        door.type_line("10")
        door.wait_for("Waiting for the BBS to release its user file...")
        self.assertEqual(wwiv.read(), wwiv.original, "nothing is written while WWIV holds the file")
        fcntl.flock(holder, fcntl.LOCK_UN)
        door.wait_for("You currently have 40 minutes in the bank")
        self.assert_call(scratch, wwiv, -10)
        door.send("q")
        self.assertEqual(door.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
