"""The kill table: a deposit and a withdrawal, through each hand-back form with the
host that consumes it as the real BBS does (tests/soak/hosts.py), the door killed
with SIGKILL right after each write and each rename of the transaction; the host
then does what it does once a door has ended, and the next door, mvedit or mvbank
recover settles the note. In every row the bank plus the minutes the host applied
equals the start: a move the host applied is never undone, one it never saw is never
kept, and nothing the host consumed is given to it again."""

import os
import subprocess
import sys
import unittest

from harness import DoorScratch, PtyProgram, bank_record, mvbank_bin, mvedit_bin

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "soak"))
import hosts  # noqa: E402

START = 30
NODE_TIME = 60
FORM_FILES = {"doorstmp": "doors.tmp", "moduser": "MODUSER.DAT", "doorsys": "DOOR.SYS", "result": "minvault.res"}

# (point, call, path part, which matching call, moved by then)
KILL_POINTS = [
    ("the note", "pwrite", ".jnl", 1, False),
    ("the staged bytes", "write", ".mvstage.", 1, False),
    ("the bank", "fsync", "minvault.dat", 1, False),
    ("the staged mark", "pwrite", ".jnl", 2, False),
    ("the rename into place", "rename", None, 1, True),
    ("the committed mark", "pwrite", ".jnl", 3, True),
    ("the log line", "write", "minvault.log", 1, True),
]
# (transaction, menu key, amount, minutes into the caller's time); MODUSER.DAT cannot
# take time back, so a deposit there is refused before any write.
MOVES = [("withdraw", "1", 10, 10), ("deposit", "2", 12, -12)]
RECOVERERS = ("next door", "mvedit", "mvbank recover")


def kill_env(form, call, match, nth):
    build = os.environ.get("MINVAULT_BUILD")
    if not build:
        raise RuntimeError("MINVAULT_BUILD is not set (run the tests through ctest)")
    env = dict(os.environ, MINVAULT_HANDBACK=form, LD_PRELOAD=os.path.join(build, "tests", "killpoint",
                                                                          "libmv_kill_shim.so"),
               MINVAULT_KILL_CALL=call, MINVAULT_KILL_MATCH=match, MINVAULT_KILL_NTH=str(nth),
               MINVAULT_KILL_WHEN="after")
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    return env


class KillTable(unittest.TestCase):
    def prepare(self, form):
        scratch = DoorScratch(max_store="100")
        self.addCleanup(scratch.cleanup)
        scratch.write("minvault.dat", bank_record("OTHER CALLER", 5) + bank_record("JANE CALLER", START))
        host = hosts.HOSTS[form](scratch.path, scratch.node_file, NODE_TIME)
        host.prepare()
        return scratch, host

    def door(self, scratch, env, key=None, amount=None, killed=False):
        door = scratch.door(env=env)
        door.start()
        self.addCleanup(door.close)
        door.log_in()
        if key:
            door.send(key)
            door.wait_for("Amount:")
            door.type_line(str(amount))
        if killed:
            self.assertEqual(door.wait_exit(), -9, "the kill point was reached")
            return
        door.wait_for("Choice:")
        door.send("q")
        self.assertEqual(door.wait_exit(), 0)

    def recover(self, scratch, form, recoverer):
        if recoverer == "next door":
            self.door(scratch, dict(os.environ, MINVAULT_HANDBACK=form))
        elif recoverer == "mvedit":
            editor = PtyProgram([mvedit_bin(), "minvault.cfg"], cwd=scratch.path)
            editor.start()
            self.addCleanup(editor.close)
            editor.wait_for("OTHER CALLER")
            editor.send("q")
            self.assertEqual(editor.wait_exit(), 0)
        else:
            done = subprocess.run([mvbank_bin(), scratch.file("minvault.cfg"), "recover"], cwd=scratch.path,
                                  capture_output=True, timeout=60)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def stored(self, scratch):
        balances = {name: stored for name, _, stored in scratch.bank()}
        self.assertEqual(balances["OTHER CALLER"], 5, "another record is never touched")
        return balances["JANE CALLER"]

    def leftovers(self, scratch):
        found = []
        for root, _, names in os.walk(scratch.path):
            found += [name for name in names if name.endswith(".jnl") or ".mvstage." in name or
                      name.endswith(".failed")]
        return found

    def test_every_kill_point_of_every_form_adds_up(self):
        row = 0
        for form, form_file in FORM_FILES.items():
            for move, key, amount, minutes in MOVES:
                if form == "moduser" and minutes < 0:
                    continue
                for point, call, match, nth, moved in KILL_POINTS:
                    recoverer = RECOVERERS[row % len(RECOVERERS)]
                    row += 1
                    with self.subTest(form=form, move=move, killed_after=point, recovered_by=recoverer):
                        scratch, host = self.prepare(form)
                        self.door(scratch, kill_env(form, call, match or form_file, nth), key, amount, killed=True)
                        host.consume()  # the BBS once the door is gone
                        self.assertEqual(host.applied, minutes if moved else 0,
                                         "the host applies exactly what was put in place")
                        self.recover(scratch, form, recoverer)
                        host.consume()  # and once more after the next door, or before the node's next call
                        self.assertEqual(self.stored(scratch) + host.applied, START, "no minute made or lost")
                        self.assertEqual(self.stored(scratch), START - minutes if moved else START)
                        self.assertEqual(self.leftovers(scratch), [], "no note or staged file is left behind")
                        log = scratch.read("minvault.log").decode() if os.path.exists(
                            scratch.file("minvault.log")) else ""
                        self.assertNotIn("event=refused", log)


if __name__ == "__main__":
    unittest.main()
