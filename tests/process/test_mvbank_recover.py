"""mvbank and the notes of killed doors: a door killed in mid-move leaves its note;
check reports it (exit 1) and changes nothing, recover keeps or undoes it with the
same log line a door or the editor writes, and a note whose lock a live process holds
is neither reported nor touched. A note whose bank record is gone fails with exit 1
and stays for a later try. A note is trusted only as its owner: root recovers another
user's note with that user's identity, so a planted note steers no write its owner
could not make, and any other user leaves it alone and reports it."""

import fcntl
import os
import re
import shutil
import struct
import subprocess
import sys
import unittest

from harness import DoorScratch, bank_record, mvbank_bin, node_record

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "soak"))
import conservation  # noqa: E402

TIMEOUT = 60
START_BANK = {"OTHER CALLER": 5, "JANE CALLER": 30}
START_NODE_TIME = 60


def shim_env(call, match, when):
    """The environment of a door that SIGKILLs itself just before or after the first such call."""
    build = os.environ.get("MINVAULT_BUILD")
    if not build:
        raise RuntimeError("MINVAULT_BUILD is not set (run the tests through ctest)")
    env = dict(os.environ, LD_PRELOAD=os.path.join(build, "tests", "killpoint", "libmv_kill_shim.so"),
               MINVAULT_KILL_CALL=call, MINVAULT_KILL_MATCH=match, MINVAULT_KILL_NTH="1",
               MINVAULT_KILL_WHEN=when)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    return env


NOBODY = 65534
AS_NOBODY = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--"]


def staged_path(path, token):
    """Where a door stages the new bytes of the host file at path."""
    directory, name = os.path.split(path)
    return os.path.join(directory, f".{name}.mvstage.{token}")


def note_text(bank_path, files, marks=("banked",)):
    """A note of a withdrawal of 10 by node 2 from JANE CALLER's 30, record 2, with
    files as [(path, bytes before, bytes after, token)]."""
    hexed = lambda text: (text.encode() if isinstance(text, str) else text).hex()  # noqa: E731
    lines = ["minvault-journal 2", "node=" + hexed("2"), "bank=" + hexed(bank_path), "index=1",
             "name=" + hexed("JANE CALLER"), "balance=30:20", "event=withdraw", "nodetime=60:70"]
    lines += [f"file={hexed(path)}:{hexed(before)}:{hexed(after)}:{token}" for path, before, after, token in files]
    lines += ["end", *marks]
    return ("\n".join(lines) + "\n").encode()


def hold_lock(path):
    """Opens the note and holds its whole-file lock as a live door does; close to release."""
    fd = os.open(path, os.O_RDWR)
    fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack("hhqqixxxx", fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0))
    return fd


class MvbankRecover(unittest.TestCase):
    def killed_door(self, key, amount, call, match, when="after"):
        """A scratch bank whose door was killed in a move; returns it and the note's name."""
        scratch = DoorScratch(max_store="100")
        self.addCleanup(scratch.cleanup)
        scratch.write("minvault.dat", b"".join(bank_record(n, m) for n, m in START_BANK.items()))
        scratch.write_node(node_record(node_time=START_NODE_TIME))
        door = scratch.door(env=shim_env(call, match, when))
        door.start()
        self.addCleanup(door.close)
        door.log_in()
        door.send(key)
        door.wait_for("Amount:")
        door.type_line(str(amount))
        self.assertEqual(door.wait_exit(), -9)
        notes = self.notes(scratch)
        self.assertEqual(len(notes), 1, "the killed door's note stays")
        return scratch, notes[0]

    def notes(self, scratch):
        return sorted(name for name in os.listdir(scratch.path) if name.endswith(".jnl"))

    def files(self, scratch):
        """Every file mvbank might change, with its bytes."""
        found = {}
        for root, _, names in os.walk(scratch.path):
            for name in names:
                with open(os.path.join(root, name), "rb") as src:
                    found[os.path.relpath(os.path.join(root, name), scratch.path)] = src.read()
        return found

    def mvbank(self, scratch, command):
        # Run in the bank's directory: with nothing naming the bank, it is the working one.
        done = subprocess.run([mvbank_bin(), scratch.file("minvault.cfg"), command], cwd=scratch.path,
                              capture_output=True, timeout=TIMEOUT)
        return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")

    def log_text(self, scratch):
        path = scratch.file("minvault.log")
        return scratch.read("minvault.log").decode() if os.path.exists(path) else ""

    def test_check_reports_a_killed_doors_note_and_recover_finishes_it(self):
        cases = [
            # (what, key, amount, kill after, path part, kept, the move, bank and node time after recover)
            ("withdraw killed after the bank write", "1", 10, "fsync", "minvault.dat", False,
             "withdraw of 10 minutes (bank 30 -> 20, node time 60 -> 70)", (30, 60)),
            ("deposit killed after doors.tmp was rewritten", "2", 12, "rename", "doors.tmp", True,
             "deposit of 12 minutes (bank 30 -> 42, node time 60 -> 48)", (42, 48)),
        ]
        for what, key, amount, call, match, kept, move, after in cases:
            with self.subTest(what):
                scratch, note = self.killed_door(key, amount, call, match)
                before = self.files(scratch)

                code, out, err = self.mvbank(scratch, "check")
                self.assertEqual(code, 1, out + err)
                self.assertIn("1 orphaned notes", out)
                self.assertRegex(out, rf'orphaned note {re.escape(note)}: node \d+, record 2 "JANE CALLER", '
                                      rf'{re.escape(move)}\n')
                self.assertIn("\n1 problems\n", out)
                self.assertEqual(self.files(scratch), before, "check changes nothing")

                code, out, err = self.mvbank(scratch, "recover")
                self.assertEqual(code, 0, out + err)
                word = "kept" if kept else "undone"
                self.assertRegex(out, rf'{re.escape(note)}: {word}: node \d+, record 2 "JANE CALLER", '
                                      rf'{re.escape(move)}; .*\b{after[0]}\b')
                self.assertIn(f"2 records, {5 + after[0]} minutes in all", out)
                balances = {name: stored for name, _, stored in scratch.bank()}
                self.assertEqual((balances, scratch.node_time()),
                                 (dict(START_BANK, **{"JANE CALLER": after[0]}), after[1]))
                self.assertEqual(after[0] + after[1], 30 + START_NODE_TIME, "no minute made or lost")
                self.assertEqual(self.notes(scratch), [])

                log = self.log_text(scratch)
                recovered = [line for line in log.splitlines() if "event=recovered" in line]
                self.assertEqual(len(recovered), 1, log)
                self.assertRegex(recovered[0], rf'user="JANE CALLER" event=recovered amount={amount} .*'
                                               rf'handback={word}:(withdraw|deposit)$')
                summed = conservation.check(START_BANK, balances, {1: START_NODE_TIME}, {1: after[1]}, log)
                self.assertEqual(summed.problems, [], "the log's lines explain every minute")

                self.assertEqual(self.mvbank(scratch, "check")[0], 0, "clean once recovered")
                code, out, _ = self.mvbank(scratch, "recover")
                self.assertEqual((code, "no orphaned notes" in out), (0, True))
                self.assertEqual(self.log_text(scratch), log, "a second recover logs nothing")

    def test_a_note_held_by_a_live_process_is_neither_reported_nor_touched(self):
        scratch, note = self.killed_door("1", 10, "fsync", "minvault.dat")
        fd = hold_lock(scratch.file(note))
        try:
            before = self.files(scratch)
            code, out, err = self.mvbank(scratch, "check")
            self.assertEqual(code, 0, out + err)
            self.assertNotIn("orphaned", out)
            code, out, err = self.mvbank(scratch, "recover")
            self.assertEqual(code, 0, out + err)
            self.assertIn("no orphaned notes", out)
            self.assertEqual(self.files(scratch), before, "bank, doors.tmp, note and log untouched")
        finally:
            os.close(fd)
        # Its holder gone, the same note is an orphan.
        self.assertEqual(self.mvbank(scratch, "check")[0], 1)

    def test_a_note_whose_record_is_gone_fails_and_stays(self):
        scratch, note = self.killed_door("1", 10, "fsync", "minvault.dat")
        scratch.write("minvault.dat", bank_record("OTHER CALLER", 5))  # the bank was cut to one record since
        code, out, err = self.mvbank(scratch, "recover")
        self.assertEqual(code, 1, out + err)
        self.assertRegex(err, rf'could not recover {re.escape(note)}, node \d+, record 2 "JANE CALLER".*'
                              'left for a later try')
        self.assertEqual(self.notes(scratch), [note], "kept for a later try")
        self.assertEqual(scratch.node_time(), START_NODE_TIME, "doors.tmp was never rewritten")
        self.assertEqual(self.log_text(scratch).count("event=recovered"), 0)

    def test_notes_of_doors_killed_before_the_bank_was_written(self):
        cases = [
            # (what, kill point, check's exit code, what recover says)
            ("killed before it wrote its note: empty", ("pwrite", ".jnl", "before"), 0,
             "{note}: removed, it held no change"),
            ("killed after its note, before the bank", ("fdatasync", ".jnl", "after"), 1,
             '{note}: nothing to do: node 1, record 2 "JANE CALLER", withdraw of 10 minutes '
             '(bank 30 -> 20, node time 60 -> 70); the bank was never written'),
        ]
        for what, (call, match, when), check_code, said in cases:
            with self.subTest(what):
                scratch, note = self.killed_door("1", 10, call, match, when)
                code, out, err = self.mvbank(scratch, "check")
                self.assertEqual((code, out.splitlines()[-1]), (check_code, "clean" if check_code == 0 else "1 problems"),
                                 out + err)
                code, out, err = self.mvbank(scratch, "recover")
                self.assertEqual(code, 0, out + err)
                self.assertIn(said.format(note=note) + "\n", out)
                self.assertEqual(self.notes(scratch), [])
                self.assertEqual((scratch.bank()[1][2], scratch.node_time()), (30, START_NODE_TIME))
                self.assertNotIn("event=recovered", self.log_text(scratch))

@unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "needs root and setpriv")
class NotesOfAnotherUser(unittest.TestCase):
    """A bank directory another user may write: notes planted there by user 65534."""

    def setUp(self):
        self.scratch = DoorScratch(max_store="100")
        self.addCleanup(self.scratch.cleanup)
        # Writable for every user, sticky as /tmp: the note's owner made its note here.
        os.chmod(self.scratch.path, 0o1777)
        # The door wrote 20 for the withdrawal and was killed before it told the host.
        self.scratch.write("minvault.dat", bank_record("OTHER CALLER", 5) + bank_record("JANE CALLER", 20))

    def plant(self, files, marks=("banked", "staged rr")):
        path = self.scratch.file("minvault-2-4242.jnl")
        with open(path, "wb") as out:
            out.write(note_text(self.scratch.file("minvault.dat"), files, marks))
        os.chmod(path, 0o600)
        os.chown(path, NOBODY, NOBODY)
        return "minvault-2-4242.jnl"

    def mvbank(self, command, as_nobody=False):
        done = subprocess.run((AS_NOBODY if as_nobody else []) + [mvbank_bin(), self.scratch.file("minvault.cfg"),
                                                                  command],
                              cwd=self.scratch.path, capture_output=True, timeout=TIMEOUT)
        return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")

    def stored(self):
        return self.scratch.bank()[1][2]

    def test_root_recovers_another_users_note_as_that_user(self):
        # The owner's own host files, in a directory only the owner writes, and a bank
        # the owner may write.
        os.chmod(self.scratch.file("minvault.dat"), 0o666)
        own = os.path.join(self.scratch.path, "nobody")
        os.mkdir(own)
        host_file = os.path.join(own, "doors.tmp")
        not_yet = os.path.join(own, "MODUSER.DAT")
        with open(host_file, "wb") as out:
            out.write(b"60")
        # Both staged, neither renamed into place: the host was not told.
        staged = [staged_path(host_file, "0123456789ab"), staged_path(not_yet, "ba9876543210")]
        for path, text in zip(staged, (b"70", b"+10")):
            with open(path, "wb") as out:
                out.write(text)
        for path in [own, host_file] + staged:
            os.chown(path, NOBODY, NOBODY)
        note = self.plant([(host_file, "60", "70", "0123456789ab"), (not_yet, "0", "+10", "ba9876543210")])
        code, out, _ = self.mvbank("check")
        self.assertEqual(code, 1)
        self.assertIn(f"orphaned note {note} (of uid {NOBODY}, recovered as that user): node 2", out)
        code, out, err = self.mvbank("recover")
        self.assertEqual(code, 0, out + err)
        self.assertIn(f"{note}: undone: node 2", out)
        self.assertEqual(self.stored(), 30)
        with open(host_file, "rb") as src:
            self.assertEqual(src.read(), b"60")
        self.assertEqual([p for p in staged if os.path.exists(p)], [], "removed as their owner")
        self.assertFalse(os.path.exists(not_yet))
        self.assertFalse(os.path.exists(self.scratch.file(note)))
        self.assertRegex(self.scratch.read("minvault.log").decode(),
                         r'node=2 user="JANE CALLER" event=recovered amount=10 bank=30->30 .*handback=undone:withdraw')

    def test_a_planted_note_steers_no_write_its_owner_could_not_make(self):
        # root's directory, where the planted note asks for root's staged file to be
        # renamed over root's file; the bank is root's alone.
        secret = os.path.join(self.scratch.path, "secret")
        os.mkdir(secret)
        target = os.path.join(secret, "target")
        with open(target, "wb") as out:
            out.write(b"root's own")
        with open(staged_path(target, "0123456789ab"), "wb") as out:
            out.write(b"PWNED")
        for bank_writable, said in ((False, "the bank file beside it cannot be opened for writing"),
                                    (True, f"could not put in place {target}")):
            with self.subTest(bank_writable=bank_writable):
                os.chmod(self.scratch.file("minvault.dat"), 0o666 if bank_writable else 0o644)
                # One file already put in place (its staged name gone): the rest is finished.
                note = self.plant([(os.path.join(self.scratch.path, "gone"), "60", "70", "aaaaaaaaaaaa"),
                                   (target, "root's own", "PWNED", "0123456789ab")])
                code, out, err = self.mvbank("recover")
                self.assertEqual(code, 1, out + err)
                self.assertIn(f"could not recover {note}, node 2", err)
                self.assertIn(said, err)
                self.assertIn("the note is left for a later try", err)
                with open(target, "rb") as src:
                    self.assertEqual(src.read(), b"root's own")
                self.assertEqual(self.stored(), 20, "the bank is written by nobody but its writers")
                self.assertTrue(os.path.exists(self.scratch.file(note)))

    def test_another_user_leaves_our_note_alone_and_reports_it(self):
        note = self.plant([(self.scratch.node_file, "60", "70", "0123456789ab")])
        os.chown(self.scratch.file(note), 0, 0)
        os.chmod(self.scratch.file(note), 0o600)
        before = {name: self.scratch.read(name) for name in ("minvault.dat", note)}
        code, out, err = self.mvbank("check", as_nobody=True)
        self.assertEqual(code, 1, out + err)
        self.assertIn(f"orphaned note {note} (of uid 0, another user: only root recovers it, as its owner): "
                      "cannot be read", out)
        code, out, err = self.mvbank("recover", as_nobody=True)
        self.assertEqual(code, 1, out + err)
        self.assertIn(f"mvbank: {note} belongs to uid 0, another user: left alone", err)
        self.assertEqual({name: self.scratch.read(name) for name in before}, before)


if __name__ == "__main__":
    unittest.main()
