"""Many doors at once on one bank file, with the bank editor beside them (the short form
of tests/soak/soak.py), and single doors whose file writes fail on a full or failing
disk (the fault shim of tests/soak). A door that reports a failed write to its caller
leaves the bank and doors.tmp as they were, in whole records. Every soak run accounts
for every minute through the conservation checker, itself checked on small files."""

import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import uuid

from harness import DoorScratch, bank_record, minvault_bin, mvbank_bin, mvedit_bin, node_record, parse_bank
from telnet_caller import TelnetCaller, free_tcp_port

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "soak"))
import conservation  # noqa: E402
import hosts  # noqa: E402
import soak  # noqa: E402


def shim_path():
    build = os.environ.get("MINVAULT_BUILD")
    if not build:
        raise RuntimeError("MINVAULT_BUILD is not set (run the tests through ctest)")
    return os.path.join(build, "tests", "soak", "libmv_fault_shim.so")


def fault_environment(port, calls, match, short=False, report=None):
    env = dict(os.environ, MINVAULT_COM1=f"listen:127.0.0.1:{port}", LD_PRELOAD=shim_path(),
               MINVAULT_FAULT_EVERY="1", MINVAULT_FAULT_CALLS=calls, MINVAULT_FAULT_MATCH=match,
               MINVAULT_FAULT_SHORT="1" if short else "0", MINVAULT_FAULT_ERRNO="ENOSPC" if short else "EIO")
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
    if report:
        env["MINVAULT_FAULT_REPORT"] = report
    return env


class DoorOnAFailingDisk(unittest.TestCase):
    """One door, one deposit, one kind of write failure each."""

    def setUp(self):
        self.scratch = DoorScratch(bbs_type="GAP", drop_path=".\\", max_store="1000")
        self.addCleanup(self.scratch.cleanup)
        self.scratch.write("DOOR.SYS", soak.door_sys("JANE CALLER", 1))
        self.node = node_record(node_time=500, host_word=0x1234)
        self.scratch.write_node(self.node)

    def run_door(self, env):
        door = self.scratch.door(args=("minvault.cfg",), env=env)
        door.start()
        self.addCleanup(door.close)
        caller = TelnetCaller("127.0.0.1", env["MINVAULT_COM1"].rsplit(":", 1)[1]).connect()
        self.addCleanup(caller.hang_up)
        return door, caller

    def test_a_failed_transaction_write_leaves_both_files_as_they_were(self):
        cases = [
            # (calls that fail, files, short writes, what the caller reads)
            ("fsync", "minvault.dat", False, "Write error: MINVAULT.DAT!"),
            ("write,pwrite", "minvault.dat", True, "Write error: MINVAULT.DAT!"),
            ("rename", "doors.tmp", False, "Error writing to file: DOORS.TMP"),
            ("fsync", "doors.tmp", False, None),  # a run-time I/O error without a message
            ("write", "doors.tmp", True, None),
        ]
        bank = bank_record("SOMEONE ELSE", 100) + bank_record("JANE CALLER", 50, 0x1234)
        for calls, match, short, message in cases:
            with self.subTest(calls=calls, match=match, short=short):
                self.scratch.write("minvault.dat", bank)
                self.scratch.write_node(self.node)
                report = self.scratch.file("faults.txt")
                env = fault_environment(free_tcp_port(), calls, match, short, report)
                door, caller = self.run_door(env)
                caller.wait_for_data(b"\x1b[!")
                caller.send("N")
                caller.wait_for("You currently have 50 minutes in the bank")
                caller.wait_for("Choice:")
                caller.send("2")
                caller.wait_for("Amount:")
                caller.type_line("7")
                caller.wait_closed()
                if message:
                    self.assertIsNotNone(caller.find(message), caller.text())
                self.assertIsNone(caller.find("Choice:"), "the menu came back after a failed write")
                self.assertIn(door.wait_exit(), (0, 255))
                with open(report) as src:
                    self.assertTrue(src.read(), "the shim injected no fault")
                os.unlink(report)
                self.assertEqual(self.scratch.bank(), [("SOMEONE ELSE", 0, 100), ("JANE CALLER", 0x1234, 50)])
                self.assertEqual(self.scratch.read_node(), self.node)

    def test_a_failed_append_of_a_new_user_leaves_whole_records(self):
        self.scratch.write("minvault.dat", bank_record("SOMEONE ELSE", 100))
        env = fault_environment(free_tcp_port(), "write,pwrite", "minvault.dat", short=True)
        door, caller = self.run_door(env)
        caller.wait_for("Write error: MINVAULT.DAT!")
        caller.wait_closed()
        self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(self.scratch.read("minvault.dat"), bank_record("SOMEONE ELSE", 100))

        # The next call of the same user, on a sound disk, appends the record whole.
        port = free_tcp_port()
        door, caller = self.run_door(dict(os.environ, MINVAULT_COM1=f"listen:127.0.0.1:{port}"))
        caller.wait_for_data(b"\x1b[!")
        caller.send("N")
        caller.wait_for("Choice:")
        caller.send("q")
        self.assertEqual(door.wait_exit(), 0)
        data = self.scratch.read("minvault.dat")
        self.assertEqual(len(data), 2 * 260)
        self.assertEqual(parse_bank(data), [("SOMEONE ELSE", 0, 100), ("JANE CALLER", 0x1234, 0)])


class KillsBetweenTheWrites(unittest.TestCase):
    """A door killed between two writes of a deposit or a withdrawal (stopped there by
    the fault shim): once the next door of the node has started, the files and the log
    account for every minute."""

    START_BANK = {"SOMEONE ELSE": 100, "JANE CALLER": 50}

    def test_every_minute_is_accounted_for_once_the_next_door_ran(self):
        for aim in soak.aim_points("doors.tmp"):
            for key, amount in (("2", 7), ("1", 4)):
                with self.subTest(aim=aim, transaction="deposit" if key == "2" else "withdrawal"):
                    self.kill_between_the_writes(aim, key, amount)

    def start_door(self, scratch, env):
        door = scratch.door(args=("minvault.cfg",), env=env)
        door.start()
        self.addCleanup(door.close)
        caller = TelnetCaller("127.0.0.1", env["MINVAULT_COM1"].rsplit(":", 1)[1]).connect()
        self.addCleanup(caller.hang_up)
        caller.wait_for_data(b"\x1b[!")
        caller.send("N")
        caller.wait_for("Choice:")
        return door, caller

    def kill_between_the_writes(self, aim, key, amount):
        scratch = DoorScratch(bbs_type="GAP", drop_path=".\\", max_store="1000")
        self.addCleanup(scratch.cleanup)
        scratch.write("DOOR.SYS", soak.door_sys("JANE CALLER", 1))
        # The wrapper's doors.tmp, written fresh for every call.
        host = hosts.DoorsTmpHost(scratch.path, scratch.node_file, 500)
        host.prepare()
        scratch.write("minvault.dat", bank_record("SOMEONE ELSE", 100) + bank_record("JANE CALLER", 50, 0x1234))
        arm = scratch.file("stop.arm")
        env = dict(os.environ, MINVAULT_COM1=f"listen:127.0.0.1:{free_tcp_port()}", LD_PRELOAD=shim_path(),
                   MINVAULT_STOP_AT=aim, MINVAULT_STOP_ARM=arm)
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
        door, caller = self.start_door(scratch, env)
        caller.send(key)
        caller.wait_for("Amount:")
        with open(arm, "wb"):
            pass
        caller.type_line(str(amount))
        stopped = soak.wait_stopped(door.pid, caller.pump, soak.STEP_TIMEOUT_S,
                                    lambda: caller.find("Choice:") is not None)
        self.assertTrue(stopped, f"the door did not stop at {aim}: {caller.text()}")
        os.kill(door.pid, signal.SIGKILL)
        door.wait_exit()
        caller.hang_up()
        host.consume()

        # The caller's next call on the same node.
        env = dict(os.environ, MINVAULT_COM1=f"listen:127.0.0.1:{free_tcp_port()}")
        env.pop("LD_PRELOAD", None)
        door, caller = self.start_door(scratch, env)
        caller.send("q")
        self.assertEqual(door.wait_exit(), 0)
        host.consume()
        log = scratch.read("minvault.log").decode("latin-1") if os.path.exists(scratch.file("minvault.log")) else ""
        end_bank = {name: balance for name, _host_word, balance in scratch.bank()}
        self.assertEqual(end_bank["JANE CALLER"] + host.applied, 50, "the bank and what the wrapper applied")
        result = conservation.check(self.START_BANK, end_bank, {1: 500}, {1: host.minutes}, log)
        self.assertEqual(result.problems, [], f"minvault.log:\n{log}")


class ConservationCheck(unittest.TestCase):
    """The soak's checker on small files and logs: a minute the log does not explain is found."""

    START_BANK = {"ANN": 100, "BOB": 50}
    START_NODES = {1: 60, 2: 60}

    @staticmethod
    def line(node, user, event, amount, bank, node_time):
        node_part = "-" if node_time is None else f"{node_time[0]}->{node_time[1]}"
        return (f'2026-12-22 10:00:00 node={node} user="{user}" event={event} amount={amount} '
                f'bank={bank[0]}->{bank[1]} nodetime={node_part}\n')

    def check(self, end_bank, end_nodes, *lines):
        return conservation.check(self.START_BANK, end_bank, self.START_NODES, end_nodes, "".join(lines))

    def test_files_and_log_that_agree(self):
        log = [self.line(1, "ANN", "deposit", 5, (100, 105), (60, 55)),
               self.line(2, "ANN", "withdraw", 3, (105, 102), (60, 63)),
               self.line(1, "ANN", "refuse-full", 0, (102, 102), (55, 55)),
               self.line("mvedit", "BOB", "edit", -20, (50, 30), None),
               self.line(2, "NEW \\x22ONE\\x22", "deposit", 1, (0, 1), (63, 62))]
        result = self.check({"ANN": 102, "BOB": 30, 'NEW "ONE"': 1}, {1: 55, 2: 62}, *log)
        self.assertEqual(result.problems, [])
        self.assertEqual((result.unexplained, result.difference, result.editor_net), (0, 0, -20))
        self.assertEqual(result.transaction_lines, 3)

    def test_moves_without_their_lines(self):
        cases = [
            # (what, end bank, end nodes, log, unexplained, created or lost)
            ("a deposit in the bank alone", {"ANN": 105, "BOB": 50}, {1: 60, 2: 60}, [], 5, +5),
            ("a deposit in both files, no line", {"ANN": 105, "BOB": 50}, {1: 55, 2: 60}, [], 10, 0),
            ("a line for a move the files do not show", {"ANN": 100, "BOB": 50}, {1: 60, 2: 60},
             [self.line(1, "ANN", "deposit", 5, (100, 105), (60, 55))], 10, 0),
            ("the node time moved on another node's line", {"ANN": 105, "BOB": 50}, {1: 60, 2: 55},
             [self.line(1, "ANN", "deposit", 5, (100, 105), (60, 55))], 10, 0),
        ]
        for what, end_bank, end_nodes, log, unexplained, difference in cases:
            with self.subTest(what):
                result = self.check(end_bank, end_nodes, *log)
                self.assertEqual((result.unexplained, result.difference), (unexplained, difference))
                self.assertTrue(result.problems)

    def test_lines_that_make_minutes_are_problems(self):
        cases = [self.line(1, "ANN", "deposit", 5, (100, 105), (60, 56)),
                 self.line(1, "ANN", "withdraw", 5, (100, 105), (60, 55)),
                 self.line(1, "ANN", "recovered", 5, (100, 105), (60, 60)),
                 self.line(1, "ANN", "end-carrier", 0, (100, 101), (60, 60))]
        for log in cases:
            with self.subTest(log):
                self.assertTrue(self.check({"ANN": 100, "BOB": 50}, {1: 60, 2: 60}, log).problems)

    def test_recovery_lines_account_for_the_transaction_they_settle(self):
        # A deposit of 5 that a killed door left unlogged: kept once it had reached both
        # files, undone (the bank gives the 5 back) when doors.tmp was not yet written.
        cases = [
            ("kept", {"ANN": 105, "BOB": 50}, {1: 55, 2: 60},
             self.line(1, "ANN", "recovered", 5, (105, 105), (60, 55)) + " handback=kept:deposit"),
            ("undone", {"ANN": 100, "BOB": 50}, {1: 60, 2: 60},
             self.line(1, "ANN", "recovered", 5, (105, 100), (55, 60)) + " handback=undone:deposit"),
            ("kept, but the bank half is missing", {"ANN": 100, "BOB": 50}, {1: 55, 2: 60},
             self.line(1, "ANN", "recovered", 5, (100, 100), (60, 55)) + " handback=kept:deposit"),
        ]
        for what, end_bank, end_nodes, log in cases:
            with self.subTest(what):
                result = self.check(end_bank, end_nodes, log.replace("\n", "") + "\n")
                self.assertEqual(result.recoveries, 1)
                self.assertEqual(result.problems == [], "missing" not in what, result.problems)


class ManyDoorsAtOnce(unittest.TestCase):
    """32 doors on one bank, the editor editing meanwhile."""

    def run_soak(self, **settings):
        root = tempfile.mkdtemp(prefix="minvault-soak-")
        os.chmod(root, 0o755)  # a second user's doors reach the bank below it
        config = soak.SoakConfig(minvault=minvault_bin(), mvedit=mvedit_bin(), mvbank=mvbank_bin(),
                                 root=os.path.join(root, "bank"), shim=shim_path(),
                                 seed=int(os.environ.get("MINVAULT_SOAK_SEED", "20261222")), **settings)
        result = soak.run_soak(config)
        print(result.summary(), file=sys.stderr)
        # The files stay for a look when something was found.
        self.assertEqual(result.problems, [], f"{result.summary()}\nfiles in {root}")
        shutil.rmtree(root, ignore_errors=True)
        return result.counts

    def test_no_minute_is_created_or_lost(self):
        counts = self.run_soak(nodes=32, sessions_per_node=2, max_transactions=3)
        self.assertEqual(counts.sessions, 64)
        self.assertEqual(counts.max_concurrent_doors, 32)
        self.assertGreater(counts.shared_transactions, 0)
        self.assertGreater(counts.editor_edits, 0)
        self.assertLess(counts.max_latency_s, soak.LOCK_WAIT_LIMIT_S)

    def test_kills_hang_ups_and_file_faults_leave_whole_files_and_done_work(self):
        counts = self.run_soak(nodes=32, sessions_per_node=3, max_transactions=3, faults=True)
        self.assertGreater(counts.kills, 0)
        self.assertGreater(counts.hangups, 0)
        self.assertGreater(counts.injected_faults, 0)
        self.assertGreater(counts.cut_transactions, 0)
        self.assertGreater(counts.kills_between_writes, 0)
        self.assertGreater(counts.transactions, 0)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("useradd"), "needs root and useradd")
    def test_doors_of_two_users_in_a_group_directory(self):
        user = "mvs" + uuid.uuid4().hex[:8]
        subprocess.run(["useradd", "--no-create-home", "--shell", "/usr/sbin/nologin", "--user-group", user],
                       check=True, capture_output=True)
        self.addCleanup(subprocess.run, ["userdel", user], capture_output=True)
        entry = pwd.getpwnam(user)
        counts = self.run_soak(nodes=8, sessions_per_node=4, max_transactions=3, faults=True,
                               second_user=(entry.pw_uid, entry.pw_gid))
        self.assertGreater(counts.kills, 0)
        self.assertGreater(counts.transactions, 0)


if __name__ == "__main__":
    unittest.main()
