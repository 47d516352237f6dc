"""A door killed with SIGKILL at each point of a withdrawal and of a deposit (before
its note, after it, after the bank write, after the node time file's rewrite, after
the log line), then the next door or the editor: the bank and doors.tmp always hold
the same total as before, the move is kept once the host was told and undone before,
and each recovery of a move the log does not name yet is one "recovered" line in
minvault.log, whose pairs sum up with the log's other lines to the files."""

import os
import sys
import unittest

from harness import DoorScratch, PtyProgram, bank_record, crlf_lines, mvedit_bin, node_record

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "soak"))
import conservation  # noqa: E402


def shim_path(name="killpoint/libmv_kill_shim.so"):
    build = os.environ.get("MINVAULT_BUILD")
    if not build:
        raise RuntimeError("MINVAULT_BUILD is not set (run the tests through ctest)")
    return os.path.join(build, "tests", *name.split("/"))


# (name, call, path part, which call, before or after, kept)
KILL_POINTS = [
    ("before the note", "pwrite", ".jnl", 1, "before", False),
    ("after the note", "fdatasync", ".jnl", 1, "after", False),
    ("after the bank write", "fsync", "minvault.dat", 1, "after", False),
    ("after the node rewrite", "rename", "doors.tmp", 1, "after", True),
    ("after the log line", "write", "minvault.log", 1, "after", True),
    # The second flush in node1: the staged doors.tmp's, then its directory's after
    # the rename, which the door makes once the log line is written.
    ("before the rename's directory flush", "fsync", "node1", 2, "before", True),
]

TOTAL = 30 + 60


class KilledTransactions(unittest.TestCase):
    def prepare(self):
        scratch = DoorScratch(max_store="100")
        self.addCleanup(scratch.cleanup)
        scratch.write("minvault.dat", bank_record("OTHER CALLER", 5) + bank_record("JANE CALLER", 30))
        scratch.write_node(node_record(node_time=60))
        return scratch

    def run_door(self, scratch, env=None, keys=None, expect_kill=False, config="minvault.cfg"):
        door = scratch.door(args=(config, "/L"), env=env)
        door.start()
        self.addCleanup(door.close)
        door.log_in()
        for key, amount in keys or []:
            door.send(key)
            door.wait_for("Amount:")
            door.type_line(str(amount))
        if expect_kill:
            self.assertEqual(door.wait_exit(), -9)
            return door
        door.wait_for("Choice:")
        door.send("q")
        self.assertEqual(door.wait_exit(), 0)
        return door

    def withdraw_ten_with_faults(self, scratch, report, faults):
        """A door under the fault shim (every eligible call fails with EIO, as `faults`
        narrows it, each fault reported to `report`) asked to withdraw 10 minutes."""
        env = dict(os.environ, LD_PRELOAD=shim_path("soak/libmv_fault_shim.so"), MINVAULT_FAULT_EVERY="1",
                   MINVAULT_FAULT_ERRNO="EIO", MINVAULT_FAULT_REPORT=report, **faults)
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
        door = scratch.door(env=env)
        door.start()
        self.addCleanup(door.close)
        door.log_in()
        door.send("1")
        door.wait_for("Amount:")
        door.type_line("10")
        return door

    def totals(self, scratch):
        balances = dict((name, stored) for name, _, stored in scratch.bank())
        self.assertEqual(balances["OTHER CALLER"], 5, "another record is never touched")
        return balances["JANE CALLER"], scratch.node_time()

    def notes(self, scratch):
        return [name for name in os.listdir(scratch.path) if name.endswith(".jnl")]

    def recovered_lines(self, scratch):
        path = scratch.file("minvault.log")
        if not os.path.exists(path):
            return []
        with open(path, "rb") as src:
            return [line for line in src.read().decode().splitlines() if "event=recovered" in line]

    def test_each_kill_point_is_kept_or_undone_whole(self):
        for key, amount, kept_bank, kept_node in (("1", 10, 20, 70), ("2", 12, 42, 48)):
            for name, call, match, nth, when, kept in KILL_POINTS:
                with self.subTest(transaction="withdraw" if key == "1" else "deposit", point=name):
                    scratch = self.prepare()
                    env = dict(os.environ, LD_PRELOAD=shim_path(), MINVAULT_KILL_CALL=call,
                               MINVAULT_KILL_MATCH=match, MINVAULT_KILL_NTH=str(nth), MINVAULT_KILL_WHEN=when)
                    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"),
                                                                 "verify_asan_link_order=0"]))
                    self.run_door(scratch, env=env, keys=[(key, amount)], expect_kill=True)
                    self.assertEqual(len(self.notes(scratch)), 1, "the killed door's note stays")
                    if name == "before the rename's directory flush":
                        note = scratch.read(self.notes(scratch)[0]).decode()
                        self.assertIn("staged r\n", note)
                        self.assertNotIn("committed", note, "no mark of a rename a crash could still lose")

                    self.run_door(scratch)  # the next door recovers at its start
                    stored, node_time = self.totals(scratch)
                    self.assertEqual(stored + node_time, TOTAL, "no minute made or lost")
                    self.assertEqual((stored, node_time), (kept_bank, kept_node) if kept else (30, 60))
                    self.assertEqual(self.notes(scratch), [], "every note is gone")
                    log = scratch.read("minvault.log").decode() if os.path.exists(scratch.file("minvault.log")) else ""
                    summed = conservation.check({"JANE CALLER": 30, "OTHER CALLER": 5},
                                                dict((n, t) for n, _, t in scratch.bank()),
                                                {1: 60}, {1: node_time}, log)
                    self.assertEqual(summed.problems, [], "the log's lines explain every minute")
                    lines = self.recovered_lines(scratch)
                    if name in ("before the note", "after the note"):
                        self.assertEqual(lines, [], "nothing had changed")
                    elif name in ("after the log line", "before the rename's directory flush"):
                        self.assertEqual(lines, [], "the door's own line stands for the move")
                    else:
                        self.assertEqual(len(lines), 1, lines)
                        word = "kept" if kept else "undone"
                        self.assertRegex(lines[0], rf'user="JANE CALLER" event=recovered amount={amount} .*'
                                                   rf'handback={word}:(withdraw|deposit)$')

    def test_the_editor_recovers_a_killed_door(self):
        scratch = self.prepare()
        env = dict(os.environ, LD_PRELOAD=shim_path(), MINVAULT_KILL_CALL="fsync", MINVAULT_KILL_MATCH="minvault.dat",
                   MINVAULT_KILL_NTH="1", MINVAULT_KILL_WHEN="after")
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
        self.run_door(scratch, env=env, keys=[("1", 10)], expect_kill=True)
        self.assertEqual(self.totals(scratch), (20, 60), "killed between the bank and doors.tmp")
        editor = PtyProgram([mvedit_bin(), "minvault.cfg"], cwd=scratch.path)
        editor.start()
        self.addCleanup(editor.close)
        editor.wait_for("OTHER CALLER")
        self.assertEqual(self.totals(scratch), (30, 60))
        self.assertEqual(self.notes(scratch), [])
        editor.send("q")
        self.assertEqual(editor.wait_exit(), 0)

    def test_a_door_that_cannot_undo_its_move_leaves_its_note_to_a_recovery(self):
        cases = [
            # (what, calls that fail, files, eligible calls left alone first, most faults,
            #  note left, faults on)
            # The staged doors.tmp's flush and the bank's pass; the rename that puts
            # doors.tmp in place fails, and then every flush of the bank's undo as well.
            ("a failed rename into place and a failed undo", "fsync,rename", "doors.tmp,minvault.dat", 2, 0, True,
             {"doors.tmp", "minvault.dat"}),
            # The undo's flush fails once; the old bytes it puts back are flushed.
            ("a failed rename into place and one failed flush of the undo", "fsync,rename", "doors.tmp,minvault.dat",
             2, 2, True, {"doors.tmp", "minvault.dat"}),
            # The mark after the bank write fails: the door settles its note at once.
            ("a failed mark", "pwrite", ".jnl", 1, 1, False, {".jnl"}),
        ]
        for what, calls, match, after, limit, note_left, faulted in cases:
            with self.subTest(what):
                scratch = self.prepare()
                report = scratch.file("faults.txt")
                faults = dict(MINVAULT_FAULT_CALLS=calls, MINVAULT_FAULT_MATCH=match, MINVAULT_FAULT_AFTER=str(after))
                if limit:
                    faults["MINVAULT_FAULT_LIMIT"] = str(limit)
                door = self.withdraw_ten_with_faults(scratch, report, faults)
                self.assertIn(door.wait_exit(), (0, 255))
                with open(report) as src:
                    paths = [line.split(" ", 3)[3].strip() for line in src]
                self.assertEqual({part for part in faulted if any(part in path for path in paths)}, faulted, paths)
                self.assertEqual(scratch.node_time(), 60, "the host was never told")
                if note_left:
                    self.assertEqual(len(self.notes(scratch)), 1, "kept for a recovery")
                    self.assertEqual(self.totals(scratch), (20, 60), "the bank holds the move it could not undo")
                    self.run_door(scratch)  # the next door recovers at its start
                self.assertEqual(self.notes(scratch), [])
                self.assertEqual(self.totals(scratch), (30, 60), "no minute made or lost")
                lines = self.recovered_lines(scratch)
                self.assertEqual(len(lines), 1, lines)
                self.assertRegex(lines[0], r'event=recovered amount=10 bank=30->30 nodetime=60->60 '
                                           r'handback=undone:withdraw$')

    def test_a_note_the_disk_did_not_take_leaves_nothing_behind(self):
        # The note's flush runs while the files are staged; when it fails, the bank is
        # never written and the staged file goes again.
        scratch = self.prepare()
        report = scratch.file("faults.txt")
        door = self.withdraw_ten_with_faults(scratch, report, dict(
            MINVAULT_FAULT_CALLS="fdatasync", MINVAULT_FAULT_MATCH=".jnl", MINVAULT_FAULT_LIMIT="1"))
        door.wait_for("Error writing to file: MINVAULT JOURNAL")
        self.assertIn(door.wait_exit(), (0, 255))
        with open(report) as src:
            self.assertEqual(len(src.readlines()), 1, "the note's flush failed once")
        self.assertEqual(self.totals(scratch), (30, 60), "neither the bank nor the host was touched")
        self.assertEqual(self.notes(scratch), [])
        self.assertEqual([name for name in os.listdir(scratch.node_dir) if ".mvstage." in name], [],
                         "nothing staged is left")
        self.assertEqual(self.recovered_lines(scratch), [])

    def test_a_live_doors_note_is_never_taken_over(self):
        scratch = self.prepare()
        first = scratch.door()
        first.start()
        self.addCleanup(first.close)
        first.log_in()
        notes = self.notes(scratch)
        self.assertEqual(len(notes), 1)
        # A live note with a pending transaction in it, as it stands mid-move.
        with open(scratch.file(notes[0]), "r+b") as note:
            held = note.read()
            self.assertEqual(held, bytes(len(held)), "made at its size, all NULs: no note yet")
        # A door on another node of the same bank recovers at start and before its move.
        os.makedirs(scratch.file("node2"))
        scratch.write(os.path.join("node2", "doors.tmp"), node_record(node_time=60))
        scratch.write("node2.cfg", crlf_lines(["GAP", ".\\", "Test BBS", "Test Sysop", "0", "node2\\", "100"]))
        self.run_door(scratch, keys=[("1", 4)], config="node2.cfg")
        self.assertEqual(self.notes(scratch), notes, "the first door's note is still there")
        first.send("q")
        self.assertEqual(first.wait_exit(), 0)
        self.assertEqual(self.notes(scratch), [], "a door that ends removes its note")


if __name__ == "__main__":
    unittest.main()
