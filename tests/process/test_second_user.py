"""A second local user beside root's doors, in the usual shared BBS directory (setgid,
group-writable, umask 002), trying each way a note could lie or harm: the user can
neither rewrite root's note nor hide it, a note the user plants makes root write
nothing the user could not, stalls no rewrite, crashes no process, and reaches the
log and the terminal escaped. Needs root (a throwaway user is made with useradd)."""

import grp
import os
import pwd
import shutil
import subprocess
import sys
import time
import unittest
import uuid

from harness import DoorScratch, PtyProgram, bank_record, minvault_bin, mvbank_bin
from test_mvbank_recover import note_text, shim_env, staged_path

TIMEOUT = 60


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("useradd") and shutil.which("userdel"),
                     "needs root and useradd")
class SecondUser(unittest.TestCase):
    def setUp(self):
        self.user = "mvt" + uuid.uuid4().hex[:8]
        subprocess.run(["useradd", "--no-create-home", "--shell", "/usr/sbin/nologin", "--user-group", self.user],
                       check=True, capture_output=True)
        self.addCleanup(subprocess.run, ["userdel", self.user], capture_output=True)
        self.uid = pwd.getpwnam(self.user).pw_uid
        self.gid = grp.getgrnam(self.user).gr_gid
        self.scratch = DoorScratch(max_store="100")
        self.addCleanup(self.scratch.cleanup)
        # The shared BBS directory: the user's group, setgid, group-writable.
        os.chmod(self.scratch.path, 0o755)
        for path in (self.scratch.path, self.scratch.node_dir):
            os.chown(path, 0, self.gid)
            os.chmod(path, 0o2775)
        # root's bank, which the user may read but not write.
        self.scratch.write("minvault.dat", bank_record("VICTIM", 40) + bank_record("JANE CALLER", 30))
        os.chmod(self.scratch.file("minvault.dat"), 0o644)

    def as_user(self, code, *args):
        """Python code run as the user; its exit code and output."""
        done = subprocess.run([sys.executable, "-c", code, *args], user=self.uid, group=self.gid,
                              extra_groups=[self.gid], capture_output=True, timeout=TIMEOUT, cwd="/")
        return done.returncode, (done.stdout + done.stderr).decode()

    def plant(self, name, text, mode=0o600):
        """A note file the user makes in the shared directory."""
        code, said = self.as_user("import os, sys\n"
                                  "fd = os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT | os.O_EXCL, int(sys.argv[3]))\n"
                                  "os.fchmod(fd, int(sys.argv[3]))\n"
                                  "os.write(fd, bytes.fromhex(sys.argv[2]))\n",
                                  self.scratch.file(name), text.hex(), str(mode))
        self.assertEqual(code, 0, said)
        return name

    def mvbank(self, command):
        done = subprocess.run([mvbank_bin(), self.scratch.file("minvault.cfg"), command], cwd=self.scratch.path,
                              capture_output=True, timeout=TIMEOUT)
        return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")

    def root_door(self, env=None, moves=(), killed=False):
        old = os.umask(0o002)
        try:
            door = self.scratch.door(env=env)
            door.start()
        finally:
            os.umask(old)
        self.addCleanup(door.close)
        door.log_in()
        for key, amount in moves:
            door.send(key)
            door.wait_for("Amount:")
            door.type_line(str(amount))
            if not killed:
                door.wait_for("Choice:")
        if killed:
            self.assertEqual(door.wait_exit(), -9)
            return door
        door.send("q")
        self.assertEqual(door.wait_exit(), 0)
        return door

    def balances(self):
        return {name: stored for name, _, stored in self.scratch.bank()}

    def notes(self):
        return sorted(name for name in os.listdir(self.scratch.path) if ".jnl" in name)

    def test_roots_note_under_umask_002_is_roots_alone(self):
        self.root_door(env=shim_env("fsync", "minvault.dat", "after"), moves=[("1", 10)], killed=True)
        [note] = self.notes()
        self.assertEqual(os.stat(self.scratch.file(note)).st_mode & 0o7777, 0o600)
        # The group member can neither rewrite it nor take a lock on it to hide it.
        code, said = self.as_user("import os, sys\nos.open(sys.argv[1], os.O_RDWR)\n", self.scratch.file(note))
        self.assertNotEqual(code, 0)
        self.assertIn("PermissionError", said)
        code, said = self.as_user("import os, sys\nos.open(sys.argv[1], os.O_RDONLY)\n", self.scratch.file(note))
        self.assertIn("PermissionError", said, "no reader's lock can be taken either")
        self.root_door()  # the next door undoes the killed move
        self.assertEqual(self.balances(), {"VICTIM": 40, "JANE CALLER": 30})
        self.assertEqual(self.notes(), [])

    def test_a_planted_note_writes_nothing_its_owner_could_not(self):
        # A withdrawal of the victim's 40 minutes down to 0, "already put in place".
        other = os.path.join(self.scratch.path, "private")
        os.mkdir(other, 0o700)
        shutil.copy(self.scratch.file("minvault.dat"), os.path.join(other, "minvault.dat"))
        text = note_text(os.path.join(other, "minvault.dat"), [], marks=("banked", "staged"))
        text = text.replace(b"balance=30:20", b"balance=40:0").replace(b"nodetime=60:70", b"nodetime=60:100")
        text = text.replace(b"index=1", b"index=0").replace(b"JANE CALLER".hex().encode(), b"VICTIM".hex().encode())
        note = self.plant("minvault-7-4242.jnl", text)
        code, out, err = self.mvbank("recover")
        self.assertEqual(code, 1, out + err)
        self.assertIn(f"could not recover {note}", err)
        self.assertIn("cannot be opened for writing", err, "a bank its owner cannot write is refused")
        self.assertEqual(self.balances(), {"VICTIM": 40, "JANE CALLER": 30})
        with open(os.path.join(other, "minvault.dat"), "rb") as src:
            self.assertEqual(src.read(), bank_record("VICTIM", 40) + bank_record("JANE CALLER", 30),
                             "a bank the note names elsewhere is never opened")
        # A root door on the record is neither stalled by it nor writes through it.
        self.root_door(moves=[("2", 5)])
        self.assertEqual(self.balances(), {"VICTIM": 40, "JANE CALLER": 35})
        self.assertEqual(self.notes(), [note], "left for a later try, still reported")
        self.assertEqual(self.mvbank("check")[0], 1)

    def test_notes_that_cannot_be_trusted_are_reported_not_hidden(self):
        sound = note_text(self.scratch.file("minvault.dat"), [])
        self.plant("minvault-3-1.jnl", sound, mode=0o664)
        # A second name of a note of the user's (the kernel lets nobody link another's file).
        self.plant("minvault-4-1.jnl", sound)
        code, said = self.as_user("import os, sys\nos.link(sys.argv[1], sys.argv[2])\n",
                                  self.scratch.file("minvault-4-1.jnl"), self.scratch.file("minvault-5-1.jnl"))
        self.assertEqual(code, 0, said)
        # Sparse and huge: never read whole by anyone.
        self.plant("minvault-6-1.jnl", sound)
        code, said = self.as_user("import os, sys\nos.truncate(sys.argv[1], 16 << 30)\n",
                                  self.scratch.file("minvault-6-1.jnl"))
        self.assertEqual(code, 0, said)
        code, out, err = self.mvbank("check")
        self.assertEqual(code, 1, out + err)
        for name, why in (("minvault-3-1.jnl", "users other than its owner may write it"),
                          ("minvault-4-1.jnl", "2 names"), ("minvault-5-1.jnl", "2 names"),
                          ("minvault-6-1.jnl", "larger than")):
            self.assertRegex(out, rf"orphaned note {name} \(never acted on: [^)]*{why}")
        # Every door still starts and works; the notes are logged once and set aside.
        self.root_door(moves=[("1", 3)])
        self.assertEqual(self.balances()["JANE CALLER"], 27)
        log = self.scratch.read("minvault.log").decode()
        self.assertEqual(log.count("event=refused"), 4, log)
        code, out, err = self.mvbank("recover")
        self.assertEqual(code, 1, out + err)
        self.assertEqual(self.mvbank("check")[0], 1, "set aside, still reported until the sysop removes them")

    def test_planted_live_notes_stall_no_rewrite(self):
        # Twelve notes on the caller's record, each held under the user's write lock as a
        # dying writer's would be.
        text = note_text(self.scratch.file("minvault.dat"), [], marks=())
        names = [self.plant(f"minvault-{n}-1.jnl", text) for n in range(10, 22)]
        holder = subprocess.Popen(
            [sys.executable, "-c",
             "import fcntl, os, struct, sys\n"
             "fds = [os.open(p, os.O_RDWR) for p in sys.argv[1:]]\n"
             "[fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack('hhqqixxxx', fcntl.F_WRLCK, 0, 0, 0, 0)) for fd in fds]\n"
             "print('held', flush=True)\n"
             "sys.stdin.read()\n", *[self.scratch.file(name) for name in names]],
            user=self.uid, group=self.gid, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.stdin.close)
        self.assertEqual(holder.stdout.readline(), b"held\n")
        started = time.monotonic()
        self.root_door(moves=[("1", 4), ("2", 4)])
        # Waiting out each note as a dying writer's would take 5 s a note, a minute in all.
        self.assertLess(time.monotonic() - started, 40, "no wait on another user's note")
        self.assertEqual(self.balances()["JANE CALLER"], 30)

    def test_planted_fields_reach_log_and_terminal_escaped(self):
        forged = note_text(self.scratch.file("minvault.dat"), [])
        forged = forged.replace(b"node=" + b"2".hex().encode(),
                                b"node=" + "2 user=\"X\" event=withdraw\n\x1b[2J".encode().hex().encode())
        name = "minvault-\x1b[2J-1.jnl"
        self.plant(name, forged)
        huge = note_text(self.scratch.file("minvault.dat"), []).replace(b"index=1", b"index=9223372036854775807")
        self.plant("minvault-8-1.jnl", huge)
        code, out, err = self.mvbank("check")
        self.assertEqual(code, 1, out + err)
        self.assertNotIn("\x1b", out + err, "no raw escape reaches the terminal")
        code, out, err = self.mvbank("recover")
        self.assertEqual(code, 1, out + err)
        self.assertNotIn("\x1b", out + err)
        log = self.scratch.read("minvault.log")
        self.assertNotIn(b"\x1b", log)
        self.assertEqual(log.count(b"\n"), 2, log)
        self.assertEqual(log.count(b"event=refused"), 2, log)
        self.assertNotIn(b"event=withdraw", log, "no forged line")
        self.assertEqual(self.balances(), {"VICTIM": 40, "JANE CALLER": 30})

    def test_a_bank_directory_where_no_note_can_be_made_is_refused(self):
        # The user's door: its bank, log and node files are its own, the directory is not.
        for path in (self.scratch.path,):
            os.chown(path, 0, 0)
            os.chmod(path, 0o755)
        self.scratch.write("minvault.log", b"")
        for name in ("minvault.dat", "minvault.log", "minvault.cfg"):
            os.chown(self.scratch.file(name), self.uid, self.gid)
        os.chown(self.scratch.node_dir, self.uid, self.gid)
        os.chown(self.scratch.node_file, self.uid, self.gid)
        door = PtyProgram(["setpriv", f"--reuid={self.uid}", f"--regid={self.gid}", "--clear-groups", "--",
                           minvault_bin(), "minvault.cfg", "/L"], cwd=self.scratch.path)
        door.start()
        self.addCleanup(door.close)
        door.log_in(until="Error creating file: MINVAULT JOURNAL")
        door.wait_for("Please inform the sysop!")
        self.assertEqual(door.wait_exit(), 0)
        self.assertIn(b"No note file can be made in", bytes(door.output))
        self.assertIn(b"event=fatal-11", self.scratch.read("minvault.log"))
        self.assertEqual(self.balances(), {"VICTIM": 40, "JANE CALLER": 30})


if __name__ == "__main__":
    unittest.main()
