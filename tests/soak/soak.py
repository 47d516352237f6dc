"""Soak run of many door processes on one bank file, with the bank editor at work.

Every node has its own node work directory (DOOR.SYS of a GAP setup) and its own
telnet line (MINVAULT_COM1=listen:<port>); all nodes share one minvault.dat. Each node
hands the caller's time back through one form (MINVAULT_HANDBACK, the nodes taking
the forms in turn), and its BBS is a model of the real one (hosts.py): once a door has
ended, or was killed, it applies what the form's file says and deletes the file
(minvault.res, MODUSER.DAT), writes DOOR.SYS anew, or writes a fresh doors.tmp for the
next call as the wrapper does. The minutes each BBS applied are the node's time.
Each node runs sessions one after another: a scripted telnet caller logs on as the
node's own user, as one of a few shared users or as a user new to the bank (whose
record the door appends), deposits and withdraws, and quits.
Meanwhile mvedit, on a pseudo-terminal, searches users and rewrites their balances.

Checks of a clean run: every transaction the caller saw done is on disk at that
moment; no transaction waits longer than the lock waits allow; no door shows an
error; every door ends with exit code 0.

A fault run adds SIGKILL at random moments, callers that hang up mid-dialog, and
doors whose file writes fail (the LD_PRELOAD fault shim, ENOSPC or EIO). It checks
that the bank stays well formed (whole 260-byte records, no negative balance), that
every doors.tmp is one whole 42-byte record, and that every transaction the caller
saw done is on disk; a transaction cut off midway is found either not applied, or
applied to the bank alone (the bank is written first), or applied to both, and a
later door may settle one applied to the bank alone. Half of the kills are aimed: the
fault shim stops the door between two writes of a transaction (aim_points) and the
door is killed there, so those windows are hit on every run.

A killed move is settled by whichever process comes first: the node's next door at
its start, any door before its transaction, the editor, or mvbank recover. The model
takes what the BBS applied after the kill as the truth: a move whose file was put in
place was applied and must be kept; one that was not must be undone, at the latest
by the next transaction on its record (or the final mvbank recover of the run).

A phase with a second user (--second-user) runs every other node's doors as that
user, all doors under umask 002, in a setgid directory of the user's group; the
second user's nodes use their own accounts and new ones only.

Every run, clean or not, ends with mvbank recover and the conservation check
(conservation.py): the bank plus the minutes the BBSes applied equals the start
moved by the editor's changes, and each balance and node time moved exactly as its
lines in minvault.log say (a transaction's line, or a recovered line of the process
that settled it). Any unexplained minute is a problem of the run.

Run from the command line (see --help) or through run_soak() from a test.
"""

import argparse
import dataclasses
import os
import random
import re
import signal
import struct
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "process"))

import bankfile  # noqa: E402
from harness import PtyProgram, ProgramTimeout, bank_record, crlf_lines, node_record, parse_bank  # noqa: E402
from telnet_caller import CallerTimeout, TelnetCaller, free_tcp_port  # noqa: E402

import conservation  # noqa: E402
import hosts  # noqa: E402

RECORD_SIZE = bankfile.RECORD_SIZE
NODE_RECORD_SIZE = 42
# A lock or sharing wait gives up after 60 attempts one second apart; a transaction
# that waits longer than that (and a margin for a loaded machine) is a hang.
LOCK_WAIT_LIMIT_S = 60.0
LATENCY_MARGIN_S = 20.0
# Every wait for the door is bounded by this; it is longer than the lock waits.
STEP_TIMEOUT_S = LOCK_WAIT_LIMIT_S + LATENCY_MARGIN_S + 10.0

SESSION_MINUTES = 60  # DOOR.SYS time left for every session
MAX_STORE = 30000
OWN_START = 200
SHARED_START = 3000
NODE_TIME_START = 1000
SHARED_NAMES = ["SHARED A", "SHARED B", "SHARED C", "SHARED D"]

DOOR_ERRORS = ("Unable to open", "Read error", "Write error", "File Creation error",
               "Error reading file", "Error writing", "Error closing", "Please inform the sysop")
SANITIZER_MARKS = ("ERROR: AddressSanitizer", ": runtime error:", "ERROR: LeakSanitizer")

EDIT_LINE = re.compile(r'node=mvedit user="(?P<user>[^"]*)" event=edit amount=(?P<amount>-?\d+) '
                       r'bank=(?P<old>-?\d+)->(?P<new>-?\d+)')
DOOR_LINE = re.compile(r'node=(?P<node>\d+) user="(?P<user>[^"]*)" event=(?P<event>deposit|withdraw) '
                       r'amount=(?P<amount>-?\d+) bank=(?P<old>-?\d+)->(?P<new>-?\d+) '
                       r'nodetime=(?P<node_old>-?\d+)->(?P<node_new>-?\d+)')
FORMS = ("doorstmp", "result", "moduser", "doorsys")


def aim_points(file_name):
    """Where an aimed kill stops a door (the fault shim's MINVAULT_STOP_AT) during a
    transaction through the hand-back file file_name: after the bank's write, once
    the new bytes are staged, just before and just after the rename that puts them in
    place, and at the log line."""
    return (
        "fsync:minvault.dat:after",              # the bank record is on disk, nothing staged
        f"fsync:.{file_name}.mvstage.*:after",   # staged, not yet marked nor in place
        f"rename:{file_name}:before",            # staged and marked, not yet in place
        f"rename:{file_name}:after",             # in place: the BBS applies it
        "write:minvault.log:before",             # committed, the log line not written
    )


def wait_stopped(pid, pump, timeout, passed=lambda: False):
    """Waits until child pid stops (True), or ends or passed() says the point was passed
    by (False), pumping the caller's line meanwhile; the child stays reapable."""
    deadline = time.monotonic() + timeout
    delay = 0.005
    while True:
        info = os.waitid(os.P_PID, pid, os.WSTOPPED | os.WEXITED | os.WNOHANG | os.WNOWAIT)
        if info is not None:
            return info.si_code == os.CLD_STOPPED
        if passed():
            return False
        if time.monotonic() > deadline:
            raise AssertionError(f"process {pid} neither stopped nor ended within {timeout} s")
        if not pump(delay):
            time.sleep(delay)  # the line is closed: only the process is left to watch
        delay = min(delay * 2, 0.1)


BALANCE = re.compile(r"You currently have (-?\d+) minutes in the bank")
TIME_STORED = re.compile(r"Time Stored:\s+(-?\d+)")


@dataclasses.dataclass
class SoakConfig:
    minvault: str
    mvedit: str
    root: str
    nodes: int = 32
    shared: int = 3
    sessions_per_node: int = 2  # 0: run until the duration ends
    duration_s: float = 0.0
    max_transactions: int = 3
    faults: bool = False
    shim: str = ""
    editor: bool = True
    seed: int = 1
    # Fault run: chances per session.
    kill_chance: float = 0.2
    hangup_chance: float = 0.15
    io_fault_chance: float = 0.25
    io_fault_probability: float = 0.2
    io_fault_limit: int = 0  # most faults injected into one door; 0: no limit
    shared_chance: float = 0.3
    newcomer_chance: float = 0.15
    # Kills at a random moment just after the caller's Enter on an amount, which may
    # fall between a transaction's writes; without them kills come only where no
    # transaction is under way (start-up, typing, at the menu).
    kills_after_enter: bool = True
    # The share of kills aimed between a transaction's writes (aim_points).
    aimed_kill_share: float = 0.5
    forms: tuple = FORMS
    mvbank: str = ""
    # (uid, gid) of a second user whose doors run on every other node, or None.
    second_user: tuple = None


@dataclasses.dataclass
class Counts:
    sessions: int = 0
    transactions: int = 0
    deposits: int = 0
    withdrawals: int = 0
    shared_transactions: int = 0
    newcomer_sessions: int = 0
    cut_transactions: int = 0  # cut off by a kill, hang-up or fault, outcome read from disk
    kills: int = 0
    hangups: int = 0
    io_fault_sessions: int = 0
    injected_faults: int = 0
    doors_ended_by_faults: int = 0
    # A cut transaction found in the bank but not in doors.tmp, after a kill (between
    # the two writes) or after a file fault.
    bank_only_after_kill: int = 0
    bank_only_after_fault: int = 0
    clamped_withdrawals: int = 0
    editor_edits: int = 0
    editor_shared_edits: int = 0
    port_retries: int = 0
    leftover_temp_files: int = 0
    max_concurrent_doors: int = 0
    max_latency_s: float = 0.0
    max_startup_s: float = 0.0  # from starting the door to its first menu
    # Kills that found a transaction in the bank but not yet in doors.tmp.
    kills_between_writes: int = 0
    # Half-done transactions a later door or the editor settled (recovered lines).
    recoveries: int = 0
    # Minutes by which the files differ from what minvault.log explains.
    unexplained: int = 0


@dataclasses.dataclass
class SoakResult:
    counts: Counts
    problems: list
    start_total: int
    end_total: int
    editor_adjustment: int
    editor_adjustment_source: str
    elapsed_s: float
    notes: list = dataclasses.field(default_factory=list)
    conservation: object = None

    def table(self):
        """The run's figures of conservation, one per row."""
        c = self.counts
        rows = [("sessions", c.sessions), ("transactions", c.transactions), ("kills", c.kills),
                ("kills between the writes", c.kills_between_writes), ("recoveries", c.recoveries),
                ("minutes at the start", self.start_total), ("minutes at the end", self.end_total),
                ("editor net", f"{self.editor_adjustment:+d}"), ("unexplained", c.unexplained)]
        width = max(len(name) for name, _ in rows)
        return "\n".join(f"  {name.ljust(width)}  {value}" for name, value in rows)

    def summary(self):
        c = self.counts
        lines = [
            f"soak: {self.elapsed_s:.1f} s, sessions {c.sessions}, transactions {c.transactions} "
            f"(deposits {c.deposits}, withdrawals {c.withdrawals}, on shared accounts {c.shared_transactions}), "
            f"new users {c.newcomer_sessions}, "
            f"max concurrent doors {c.max_concurrent_doors}, max transaction latency {c.max_latency_s:.2f} s, "
            f"max start-up {c.max_startup_s:.2f} s",
            f"soak: kills {c.kills}, hang-ups {c.hangups}, doors with file faults {c.io_fault_sessions}, "
            f"injected faults {c.injected_faults}, doors ended by faults {c.doors_ended_by_faults}, "
            f"cut transactions {c.cut_transactions} (in the bank only: after a kill {c.bank_only_after_kill}, "
            f"after a file fault {c.bank_only_after_fault}), "
            f"clamped withdrawals {c.clamped_withdrawals}, left-over temp files of a replace {c.leftover_temp_files}",
            f"soak: editor edits {c.editor_edits} (on shared accounts {c.editor_shared_edits}), "
            f"editor adjustment {self.editor_adjustment:+d} (from {self.editor_adjustment_source}), "
            f"minutes at start {self.start_total}, at end {self.end_total}, port retries {c.port_retries}",
            f"soak: problems {len(self.problems)}",
        ]
        if self.conservation is not None:
            lines.append(f"soak: unexplained minutes {self.counts.unexplained}, "
                         f"created (+) or lost (-) {self.conservation.difference:+d}, "
                         f"recoveries {self.counts.recoveries}")
        lines += [f"  note: {note}" for note in self.notes[:20]]
        lines += [f"  PROBLEM: {problem}" for problem in self.problems]
        return "\n".join(lines)


def door_sys(name, node_number, balance=0):
    """A DOOR.SYS of 52 lines naming COM1 at 38400 bit/s for an ANSI caller, with
    the caller's minute balance on line 42."""
    lines = ["X"] * 52
    lines[41] = str(balance)
    lines[0] = "COM1:"
    lines[1] = "38400"
    lines[3] = str(node_number)
    lines[9] = name
    lines[10] = "SOAK CITY"
    lines[11] = "555-0100"
    lines[14] = "50"
    lines[18] = str(SESSION_MINUTES)
    lines[19] = "GR"
    lines[35] = name  # the alias, the account: one per caller
    lines[37] = "Y"
    return crlf_lines(lines)


class SessionEnded(Exception):
    """The door closed the line before what the caller waited for."""


class Node:
    """One node: its files and what the driver knows of its balances."""

    def __init__(self, soak, number):
        self.soak = soak
        self.number = number
        self.name = f"CALLER {number:03d}"
        self.tag = f"node{number:02d}"
        self.dir = os.path.join(soak.config.root, self.tag)
        self.record_index = number - 1
        self.busy = threading.Lock()  # held while a session runs, or the editor edits
        # The editor asks for the node between two sessions and says when it is done.
        self.edit_wanted = threading.Event()
        self.edit_done = threading.Event()
        self.own_balance = OWN_START
        self.newcomer_serial = 0
        # A move a kill left in the bank whose file the BBS never saw: undone by the
        # first process that settles its note, at the latest by the next transaction
        # on its record.
        self.unsettled = None
        config = soak.config
        self.form = config.forms[(number - 1) % len(config.forms)]
        # Every other node is the second user's, when there is one.
        self.user = config.second_user if config.second_user and number % 2 == 0 else None
        os.makedirs(self.dir)
        if config.second_user:
            os.chown(self.dir, 0, config.second_user[1])
            os.chmod(self.dir, 0o2775)
        self.host = hosts.HOSTS[self.form](self.dir, self.node_file, NODE_TIME_START, host_word=0x5000 + number,
                                           owner=self.user)
        self.host.prepare()
        config_path = os.path.join(config.root, self.tag + ".cfg")
        lines = ["GAP", self.tag + "\\", "Soak BBS", "Soak Sysop", "0", self.tag + "\\", str(MAX_STORE)]
        with open(config_path, "wb") as out:
            out.write(crlf_lines(lines))

    def own(self, path):
        """A file the soak writes for the node's doors is their user's."""
        if self.user is not None:
            os.chown(path, *self.user)

    @property
    def node_file(self):
        return os.path.join(self.dir, "doors.tmp")

    def host_net(self):
        """The call's net minutes as the form's file tells the BBS now."""
        try:
            return self.host.peek()
        except (AssertionError, ValueError, IndexError) as error:
            raise AssertionError(f"{self.tag}: {self.form}: {error}") from None


class Soak:
    def __init__(self, config):
        self.config = config
        self.counts = Counts()
        self.problems = []
        self.notes = []
        self.mutex = threading.Lock()
        self.session_ended = threading.Condition(self.mutex)
        self.stop = threading.Event()
        self.active_doors = 0
        self.ports = set()  # ports of the doors of this run that run now
        self.editor_changes = []  # (name, old, new) as the driver saw them
        self.newcomers = {}  # name: balance of each user a session added to the bank
        self.log_path = os.path.join(config.root, "minvault.log")
        self.fault_report = os.path.join(config.root, "faults.txt")
        self.deadline = None
        # Every node's first session waits at its menu until all doors run at once.
        self.all_doors_up = threading.Barrier(config.nodes)
        os.makedirs(config.root, exist_ok=True)
        if config.second_user:
            # The usual shared BBS directory: the second user's group, setgid, group-writable.
            os.chown(config.root, 0, config.second_user[1])
            os.chmod(config.root, 0o2775)
        self.nodes = [Node(self, number) for number in range(1, config.nodes + 1)]
        self.shared_names = SHARED_NAMES[:config.shared]
        bank = b"".join(bank_record(node.name, OWN_START, 0x5000 + node.number) for node in self.nodes)
        bank += b"".join(bank_record(name, SHARED_START, 0x6000) for name in self.shared_names)
        with open(self.bank_path, "wb") as out:
            out.write(bank)
        if config.second_user:
            # Bank and log written by both users' doors, as a group-writable file; the
            # fault shim's report too.
            for path in (self.log_path, self.fault_report):
                with open(path, "ab"):
                    pass
            for path in (self.bank_path, self.log_path, self.fault_report):
                os.chown(path, 0, config.second_user[1])
                os.chmod(path, 0o664)
        self.record_count = len(self.nodes) + len(self.shared_names)
        self.start_total = OWN_START * len(self.nodes) + SHARED_START * len(self.shared_names) + \
            NODE_TIME_START * len(self.nodes)

    @property
    def bank_path(self):
        return os.path.join(self.config.root, "minvault.dat")

    def note_fault_outcome(self, session, kind, amount):
        """Keeps what led to a file-fault outcome: the faults injected into that door
        and the caller's last screen."""
        try:
            with open(self.fault_report) as src:
                faults = [line.split(None, 1)[1].strip() for line in src if line.split()[0] == str(session.door.pid)]
        except FileNotFoundError:
            faults = []
        screen = " | ".join(line for line in session.caller.text().splitlines() if line.strip())[-300:]
        # A door puts the record back after a failed write, and takes a transaction
        # back out of the bank when doors.tmp cannot be written: only a second fault
        # can stop that.
        if sum(1 for fault in faults if "-after-short" not in fault.split()[0]) < 2:
            self.problem(f"{session.node.tag}: one file fault left a {kind} of {amount} in the bank alone; "
                         f"faults {faults}; caller saw: {screen}")
        with self.mutex:
            self.notes.append(f"{session.node.tag}: {kind} of {amount} in the bank only; faults {faults}; "
                              f"caller saw: {screen}")

    def take_port(self):
        """A free loopback port that no other door of this run holds."""
        while True:
            port = free_tcp_port()
            with self.mutex:
                if port not in self.ports:
                    self.ports.add(port)
                    return port

    def problem(self, text):
        with self.mutex:
            self.problems.append(text)

    def count(self, field, amount=1):
        with self.mutex:
            setattr(self.counts, field, getattr(self.counts, field) + amount)

    def bank_balance(self, index):
        with open(self.bank_path, "rb") as src:
            src.seek(index * RECORD_SIZE)
            return bankfile.time_stored(src.read(RECORD_SIZE), 0)

    def records_named(self, name):
        with open(self.bank_path, "rb") as src:
            return [index for index, record in enumerate(parse_bank(src.read())) if record[0] == name]

    def more_sessions(self, done):
        if self.stop.is_set():
            return False
        if self.config.sessions_per_node > 0:
            return done < self.config.sessions_per_node
        return time.monotonic() < self.deadline

    # -- running ----------------------------------------------------------------

    def run(self):
        started = time.monotonic()
        self.deadline = started + self.config.duration_s
        threads = [threading.Thread(target=self.node_loop, args=(node, self.config.seed * 1000 + node.number),
                                    name=node.tag) for node in self.nodes]
        editor = threading.Thread(target=self.editor_loop, name="editor") if self.config.editor else None
        for thread in threads:
            thread.start()
        if editor:
            editor.start()
        for thread in threads:
            thread.join()
        self.stop.set()
        with self.session_ended:
            self.session_ended.notify_all()
        if editor:
            editor.join()
        return self.finish(time.monotonic() - started)

    def node_loop(self, node, seed):
        rng = random.Random(seed)
        done = 0
        while self.more_sessions(done):
            if node.edit_wanted.is_set():
                node.edit_done.wait(timeout=STEP_TIMEOUT_S)
            with node.busy:
                try:
                    NodeSession(self, node, rng, first=done == 0).run()
                except Exception as error:  # noqa: BLE001 - every failure is a finding
                    self.problem(f"{node.tag} session {done + 1}: {type(error).__name__}: {error}")
                    if done == 0:
                        self.all_doors_up.abort()
            done += 1
            with self.session_ended:
                self.counts.sessions += 1
                self.session_ended.notify_all()

    # -- the editor ---------------------------------------------------------------

    def editor_loop(self):
        editor = PtyProgram([self.config.mvedit, "node01.cfg"], cwd=self.config.root)
        editor.start()
        rng = random.Random(self.config.seed * 7919)
        try:
            editor.wait_for("<P>revious User", timeout=STEP_TIMEOUT_S)
            log_mode = False
            while not self.stop.is_set():
                if log_mode and rng.random() < 0.4:
                    # A shared account, while doors move minutes on it: only the log
                    # knows the balance the edit replaced.
                    name = rng.choice(self.shared_names)
                    self.edit(editor, name, rng.randint(500, 3000), expected=None)
                    self.count("editor_shared_edits")
                else:
                    # A node's own account, between two of its sessions: the driver
                    # then knows the balance the edit replaces.
                    node = rng.choice(self.nodes)
                    self.reserve(node)
                    try:
                        new = rng.randint(0, 2 * OWN_START)
                        # A move the node's last door left in the bank alone may have
                        # been undone meanwhile by any door; the edit's rewrite settles
                        # it at the latest, before it writes.
                        unsettled = node.unsettled if node.unsettled and node.unsettled["own"] else None
                        undone = unsettled["expected"] if unsettled else None
                        self.edit(editor, node.name, new, expected=node.own_balance, also=undone)
                        node.own_balance = new
                        if unsettled:
                            node.unsettled = None
                    finally:
                        node.busy.release()
                        node.edit_wanted.clear()
                        node.edit_done.set()
                self.count("editor_edits")
                log_mode = log_mode or self.editor_log_lines() != []
                self.wait_for_sessions(2)
            editor.send("q")
            code = editor.wait_exit(timeout=STEP_TIMEOUT_S)
            if code != 0:
                self.problem(f"editor ended with exit code {code}")
        except (ProgramTimeout, AssertionError) as error:
            self.problem(f"editor: {error}")
        finally:
            editor.close()

    def wait_for_sessions(self, count):
        """Lets count more sessions end before the editor's next edit."""
        with self.session_ended:
            target = self.counts.sessions + count
            while not self.stop.is_set() and self.counts.sessions < target:
                self.session_ended.wait(timeout=5)

    def reserve(self, node):
        """Holds the node between two of its sessions until the edit is done."""
        node.edit_done.clear()
        node.edit_wanted.set()
        if not node.busy.acquire(timeout=10 * STEP_TIMEOUT_S):
            raise AssertionError(f"{node.tag} did not end its session for the editor")

    def edit(self, editor, name, new, expected, also=None):
        editor.send("s")
        editor.wait_for("Search for String", timeout=STEP_TIMEOUT_S)
        editor.type_line(name)
        editor.wait_for(f"Do you mean {name}?", timeout=STEP_TIMEOUT_S)
        editor.send("y")
        editor.wait_until(lambda: editor.find("Do you mean") is None and name in editor.row(11)
                          and TIME_STORED.search(editor.row(12)) is not None,
                          f"{name} shown", timeout=STEP_TIMEOUT_S)
        shown = int(TIME_STORED.search(editor.row(12)).group(1))
        if expected is not None and shown != expected and shown != also:
            self.problem(f"editor showed {shown} minutes for {name}, the bank should hold {expected}")
        editor.send("e")
        editor.wait_for(f"Edit Time Stored for {name}", timeout=STEP_TIMEOUT_S)
        editor.type_line(str(new))
        editor.wait_until(lambda: editor.find("Edit Time Stored") is None and
                          re.search(rf"Time Stored:\s+{new}\b", editor.row(12)) is not None,
                          f"{name} shown with {new}", timeout=STEP_TIMEOUT_S)
        with self.mutex:
            self.editor_changes.append((name, shown if expected is not None else None, new))

    def editor_log_lines(self):
        try:
            with open(self.log_path, "r", encoding="latin-1") as src:
                return [match for match in map(EDIT_LINE.search, src) if match]
        except FileNotFoundError:
            return []

    # -- the end ------------------------------------------------------------------

    def final_recovery(self):
        """mvbank recover, as a sysop's cron job would, settles what the last doors
        left; every note and staged file is gone afterwards."""
        if self.config.mvbank:
            done = subprocess.run([self.config.mvbank, "node01.cfg", "recover"], cwd=self.config.root,
                                  capture_output=True, timeout=STEP_TIMEOUT_S)
            if done.returncode != 0:
                self.problem(f"mvbank recover: exit code {done.returncode}: {done.stderr.decode(errors='replace')}")
            for node in self.nodes:
                if node.unsettled is not None:
                    self.settle(node, settled_by="mvbank recover")
        leftovers = []
        for root, _dirs, names in os.walk(self.config.root):
            leftovers += [name for name in names if ".jnl" in name or ".mvstage." in name]
        if leftovers and self.config.mvbank:
            self.problem(f"notes or staged files left after mvbank recover: {leftovers}")

    def settle(self, node, settled_by):
        """The node's unsettled move must be undone now: its record holds what it held
        before the killed move (plus nothing, as the node's next transaction on it
        would settle it first)."""
        unsettled = node.unsettled
        node.unsettled = None
        bank_now = self.bank_balance(unsettled["index"])
        if bank_now != unsettled["expected"]:
            self.problem(f"{node.tag}: the {unsettled['kind']} of {unsettled['amount']} the BBS never saw "
                         f"left {bank_now} in {unsettled['name']}'s record after {settled_by}, "
                         f"{unsettled['expected']} expected")
        if unsettled["own"]:
            node.own_balance = bank_now
        else:
            with self.mutex:
                self.newcomers[unsettled["name"]] = bank_now

    def finish(self, elapsed_s):
        self.final_recovery()
        self.check_bank_file()
        end_total = self.end_total()
        adjustment, source = self.editor_adjustment()
        balance = self.check_conservation(source)
        try:
            with open(self.fault_report) as src:
                self.counts.injected_faults = sum(1 for _ in src)
        except FileNotFoundError:
            pass
        for node in self.nodes:
            self.check_stderr(node)
        self.check_door_log()
        return SoakResult(self.counts, list(self.problems), self.start_total, end_total,
                          adjustment if adjustment is not None else 0, source, elapsed_s, list(self.notes),
                          balance)

    def check_conservation(self, editor_source):
        """In every phase alike: the files' minutes equal the start moved by the editor,
        and each balance and node time moved exactly as its log lines say."""
        start_bank = {node.name: OWN_START for node in self.nodes}
        start_bank.update({name: SHARED_START for name in self.shared_names})
        with open(self.bank_path, "rb") as src:
            end_bank = {}
            for name, _host_word, time_stored in parse_bank(src.read()):
                end_bank[name] = end_bank.get(name, 0) + time_stored
        start_nodes = {node.number: NODE_TIME_START for node in self.nodes}
        # The caller's time as each BBS holds it: the start and what it applied.
        end_nodes = {node.number: node.host.minutes for node in self.nodes}
        try:
            with open(self.log_path, "r", encoding="latin-1") as src:
                log_text = src.read()
        except FileNotFoundError:
            log_text = ""
        editor_changes = None
        if editor_source == "the editor's screen":
            editor_changes = {}
            for name, old, new in self.editor_changes:
                editor_changes[name] = editor_changes.get(name, 0) + new - old
        result = conservation.check(start_bank, end_bank, start_nodes, end_nodes, log_text, editor_changes)
        # A line that makes minutes itself leaves every file as its lines say: the
        # created or lost minutes then count.
        self.counts.unexplained = max(result.unexplained, abs(result.difference))
        self.counts.recoveries = result.recoveries
        for text in result.problems:
            self.problem(text)
        return result

    def check_bank_file(self):
        with open(self.bank_path, "rb") as src:
            data = src.read()
        if len(data) % RECORD_SIZE != 0:
            self.problem(f"minvault.dat is {len(data)} bytes, not whole {RECORD_SIZE}-byte records")
        records = parse_bank(data)
        if len(records) != self.record_count + len(self.newcomers):
            self.problem(f"minvault.dat holds {len(records)} records, "
                         f"{self.record_count} + {len(self.newcomers)} new users expected")
        expected_names = [node.name for node in self.nodes] + self.shared_names
        # Every killed move is settled by now (final_recovery).
        undone = {}
        seen = set()
        for index, (name, _host_word, time_stored) in enumerate(records):
            if index < len(expected_names):
                if name != expected_names[index]:
                    self.problem(f"record {index} names {name!r}, {expected_names[index]!r} expected")
            elif name not in self.newcomers or name in seen:
                self.problem(f"record {index} names {name!r}: no new user of that name, or a second record")
            elif time_stored != self.newcomers[name] and time_stored != undone.get(name):
                self.problem(f"record {index} ({name}) holds {time_stored}, {self.newcomers[name]} expected")
            seen.add(name)
            if time_stored < 0:
                self.problem(f"record {index} ({name}) holds a negative balance {time_stored}")

    def end_total(self):
        with open(self.bank_path, "rb") as src:
            bank = sum(record[2] for record in parse_bank(src.read()))
        return bank + sum(node.host.minutes for node in self.nodes)

    def editor_adjustment(self):
        """The editor's net change of minutes: from minvault.log when it has the
        editor's lines, else from what the driver typed and the editor showed."""
        lines = self.editor_log_lines()
        mine = self.editor_changes
        if lines:
            if len(lines) != len(mine):
                self.problem(f"minvault.log has {len(lines)} editor lines, the editor made {len(mine)} edits")
            for match, (name, old, new) in zip(lines, mine):
                logged_old, logged_new = int(match["old"]), int(match["new"])
                if match["user"] != name or logged_new != new or (old is not None and logged_old != old):
                    self.problem(f"editor log line {match.group(0)!r} does not match the edit of {name} "
                                 f"from {old} to {new}")
                if int(match["amount"]) != logged_new - logged_old:
                    self.problem(f"editor log line {match.group(0)!r}: amount is not new minus old")
            return sum(int(match["amount"]) for match in lines), "minvault.log"
        if any(old is None for _name, old, _new in mine):
            self.problem("the editor changed a shared account but no log line tells by how much")
            return None, "nothing"
        return sum(new - old for _name, old, new in mine), "the editor's screen"

    def check_door_log(self):
        """The doors' lines in minvault.log, when there are any: one per transaction
        seen done (more only for transactions cut off after their files were written)."""
        try:
            with open(self.log_path, "r", encoding="latin-1") as src:
                lines = [match for match in map(DOOR_LINE.search, src) if match]
        except FileNotFoundError:
            return
        if not lines:
            return
        done = self.counts.transactions
        if len(lines) < done or (not self.config.faults and len(lines) != done):
            self.problem(f"minvault.log has {len(lines)} transaction lines for {done} transactions seen done")

    def check_stderr(self, node):
        path = os.path.join(node.dir, "stderr.txt")
        try:
            with open(path, "r", encoding="latin-1") as src:
                text = src.read()
        except FileNotFoundError:
            return
        for mark in SANITIZER_MARKS:
            if mark in text:
                at = text.index(mark)
                self.problem(f"{node.tag}: sanitizer report: {text[max(0, at - 200):at + 800]}")
                break


class NodeSession:
    """One caller's session on one node, from starting the door to its end."""

    def __init__(self, soak, node, rng, first):
        self.soak = soak
        self.first = first
        self.config = soak.config
        self.node = node
        self.rng = rng
        roll = rng.random()
        # The second user's doors keep off the shared accounts: a door that cannot read
        # another user's note cannot tell which record it is on.
        if node.user is not None and roll < self.config.shared_chance:
            roll = self.config.shared_chance + rng.random() * (1 - self.config.shared_chance)
        if roll < self.config.shared_chance:
            self.account = "shared"
            self.name = rng.choice(soak.shared_names)
            self.index = len(soak.nodes) + soak.shared_names.index(self.name)
        elif roll < self.config.shared_chance + self.config.newcomer_chance:
            # A user new to the bank: the door appends the record; where is found later.
            self.account = "new"
            node.newcomer_serial += 1
            self.name = f"NEWCOMER {node.number:03d} {node.newcomer_serial:04d}"
            self.index = None
            soak.count("newcomer_sessions")
        else:
            self.account = "own"
            self.name = node.name
            self.index = node.record_index
        self.shared = self.account == "shared"
        self.new_balance = 0
        self.time_limit = SESSION_MINUTES
        self.fault = "none"
        if self.config.faults and not first:
            roll = rng.random()
            if roll < self.config.kill_chance:
                self.fault = "kill"
            elif roll < self.config.kill_chance + self.config.hangup_chance:
                self.fault = "hangup"
            elif roll < self.config.kill_chance + self.config.hangup_chance + self.config.io_fault_chance:
                self.fault = "io"
        self.transactions = rng.randint(1, self.config.max_transactions)
        # The transaction (0-based) during which the kill or hang-up comes, and how.
        self.cut_at = rng.randrange(self.transactions)
        self.cut_how = rng.choice(["start", "typing", "after-enter", "after-enter", "after-enter", "menu"])
        if self.fault == "kill" and self.cut_how == "after-enter" and not self.config.kills_after_enter:
            self.cut_how = rng.choice(["start", "typing", "menu"])
        self.aim = None
        if self.fault == "kill" and rng.random() < self.config.aimed_kill_share:
            self.cut_how = "aimed"
            self.aim = rng.choice(aim_points(node.host.file_name))
        self.call_net = 0  # the call's net minutes the form's file told the BBS so far
        self.consumed = False  # the BBS model applied this call's file
        self.door = None
        self.port = None
        self.caller = None
        self.pending = None  # (kind, amount) of a transaction not seen done

    @property
    def known(self):
        """The balance of an account only this session changes."""
        return self.node.own_balance if self.account == "own" else self.new_balance

    @known.setter
    def known(self, value):
        if self.account == "own":
            self.node.own_balance = value
        else:
            self.new_balance = value

    def find_newcomer(self):
        """The new user's record, once the door has appended it: exactly one."""
        indexes = self.soak.records_named(self.name)
        if len(indexes) > 1:
            self.soak.problem(f"{self.node.tag}: {self.name} stands {len(indexes)} times in the bank")
        if indexes:
            self.index = indexes[0]
            with self.soak.mutex:
                self.soak.newcomers[self.name] = self.new_balance
        return bool(indexes)

    # -- the door process ---------------------------------------------------------

    def environment(self, port):
        env = dict(os.environ, MINVAULT_COM1=f"listen:127.0.0.1:{port}", MINVAULT_HANDBACK=self.node.form)
        env.pop("LD_PRELOAD", None)
        if self.fault == "io":
            env["LD_PRELOAD"] = self.config.shim
            # A sanitizer runtime wants to be first among the libraries; the shim goes
            # before it, which is safe since the shim only wraps libc calls.
            env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
            env["MINVAULT_FAULT_PROBABILITY"] = str(self.config.io_fault_probability)
            env["MINVAULT_FAULT_SEED"] = str(self.rng.randrange(1 << 30))
            env["MINVAULT_FAULT_ERRNO"] = self.rng.choice(["ENOSPC", "EIO", "mixed"])
            env["MINVAULT_FAULT_SHORT"] = self.rng.choice(["0", "1"])
            env["MINVAULT_FAULT_REPORT"] = self.soak.fault_report
            if self.config.io_fault_limit:
                env["MINVAULT_FAULT_LIMIT"] = str(self.config.io_fault_limit)
        if self.aim:
            # No faults: the shim only stops the door where the kill is aimed, once armed.
            env["LD_PRELOAD"] = self.config.shim
            env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
            env["MINVAULT_STOP_AT"] = self.aim
            env["MINVAULT_STOP_ARM"] = self.arm_path
        return env

    @property
    def arm_path(self):
        return os.path.join(self.node.dir, "stop.arm")

    def start_door(self):
        """Starts the door on a free port and connects once the door says it listens
        there, so the caller never reaches another program that took the port
        meanwhile; a port taken by someone else first is retried on another."""
        drop_file = os.path.join(self.node.dir, "DOOR.SYS")
        with open(drop_file, "wb") as out:
            out.write(door_sys(self.name, self.node.number, self.node.host.minutes))
        self.node.own(drop_file)
        stderr_path = os.path.join(self.node.dir, "stderr.txt")
        for _attempt in range(5):
            port = self.soak.take_port()
            self.started = time.monotonic()
            seen_from = os.path.getsize(stderr_path) if os.path.exists(stderr_path) else 0
            stderr = open(stderr_path, "ab")
            try:
                user = {}
                if self.node.user is not None:
                    user = dict(user=self.node.user[0], group=self.node.user[1], extra_groups=[self.node.user[1]])
                if self.config.second_user:
                    user["umask"] = 0o002
                self.door = subprocess.Popen([self.config.minvault, f"{self.node.tag}.cfg"], cwd=self.config.root,
                                             env=self.environment(port), stdin=subprocess.DEVNULL,
                                             stdout=subprocess.DEVNULL, stderr=stderr, start_new_session=True, **user)
            finally:
                stderr.close()
            with self.soak.mutex:
                self.soak.active_doors += 1
                self.soak.counts.max_concurrent_doors = max(self.soak.counts.max_concurrent_doors,
                                                            self.soak.active_doors)
            self.port = port
            if self.fault == "kill" and self.cut_how == "start":
                return
            if self.door_listens(stderr_path, seen_from, port):
                self.caller = TelnetCaller("127.0.0.1", port).connect(timeout=STEP_TIMEOUT_S)
                return
            self.reap()
            self.soak.count("port_retries")
        raise AssertionError(f"{self.node.tag}: the door could not open a telnet listener")

    def door_listens(self, stderr_path, seen_from, port):
        """Waits until the door reports its listener on port (True), or ends (False)."""
        listening = f"Waiting for a telnet caller on 127.0.0.1:{port}"
        deadline = time.monotonic() + STEP_TIMEOUT_S
        delay = 0.005
        while True:
            with open(stderr_path, "r", encoding="latin-1") as src:
                src.seek(seen_from)
                text = src.read()
            if listening in text:
                return True
            if self.door.poll() is not None:
                return False
            if time.monotonic() > deadline:
                raise AssertionError(f"{self.node.tag}: the door did not open its listener: {text[-500:]!r}")
            # The door writes the line a moment after it starts; the wait grows, the
            # deadline bounds it.
            self.door_wait(delay)
            delay = min(delay * 2, 0.1)

    def door_wait(self, seconds):
        try:
            self.door.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            pass

    def reap(self):
        code = self.door.wait(timeout=STEP_TIMEOUT_S)
        with self.soak.mutex:
            self.soak.active_doors -= 1
            self.soak.ports.discard(self.port)
        return code

    def kill(self):
        os.kill(self.door.pid, signal.SIGKILL)
        self.soak.count("kills")

    # -- the caller -----------------------------------------------------------------

    def wait(self, what, check):
        try:
            self.caller.wait_until(check, what, timeout=STEP_TIMEOUT_S)
        except CallerTimeout:
            if self.caller.closed:
                raise SessionEnded(what) from None
            raise

    def wait_menu(self):
        self.wait("the menu", lambda: self.caller.find("Choice:") is not None and
                  self.caller.find("You currently have") is not None)
        if self.fault == "none":
            shown = [error for error in DOOR_ERRORS if self.caller.find(error) is not None]
            if shown:
                self.soak.problem(f"{self.node.tag}: the door showed {shown}: {self.caller.text()}")
        return int(BALANCE.search(self.caller.text()).group(1))

    def run(self):
        try:
            self.start_door()
            if self.fault in ("kill", "hangup") and self.cut_how == "start":
                self.cut_off(None)  # while the door starts up
                return
            # The RIPscrip query: answering it at once saves the door's wait.
            self.wait("the RIPscrip query", lambda: b"\x1b[!" in self.caller.received)
            self.caller.send("N")
            balance = self.wait_menu()
            # Any recovery of the node's last transaction came before the menu.
            self.settle_recovery(at_menu=True)
            startup = time.monotonic() - self.started
            with self.soak.mutex:
                self.soak.counts.max_startup_s = max(self.soak.counts.max_startup_s, startup)
            if startup > LOCK_WAIT_LIMIT_S + LATENCY_MARGIN_S:
                self.soak.problem(f"{self.node.tag}: the door took {startup:.1f} s to show its menu")
            if self.account == "new" and not self.find_newcomer():
                raise AssertionError(f"{self.node.tag}: the menu came but {self.name} is not in the bank")
            if self.first:
                self.soak.all_doors_up.wait(timeout=STEP_TIMEOUT_S)
            for number in range(self.transactions):
                balance = self.transaction(number, balance)
                if balance is None:
                    return
            self.caller.send("q")
            self.wait("the farewell", lambda: self.caller.find("Returning you to Soak BBS") is not None)
            self.caller.wait_closed(timeout=STEP_TIMEOUT_S)
            self.end_door(expect_code=0)
        except SessionEnded as ended:
            if self.fault != "io":
                raise AssertionError(f"{self.node.tag}: the door closed the line before {ended} "
                                     f"(screen:\n{self.caller.text()})") from None
            self.soak.count("doors_ended_by_faults")
            self.end_door(expect_code=None)
        finally:
            if self.caller is not None:
                self.caller.hang_up()
            if self.door is not None and self.door.returncode is None:
                self.door.kill()
                self.reap()
            if self.door is not None and not self.consumed:
                # A session given up on (already a problem): the BBS still applies what
                # the door's file tells it, so the run's sums stay honest.
                self.consumed = True
                self.node.host.consume()

    def choose(self, balance):
        """(menu key, amount) of the next transaction."""
        can_withdraw = balance > 0
        # MODUSER.DAT can only add to the caller's minute balance.
        can_deposit = self.time_limit > 20 and self.node.form != "moduser"
        if not can_withdraw and not can_deposit:
            return None, 0
        if can_withdraw and (not can_deposit or self.rng.random() < 0.5):
            return "1", self.rng.randint(1, min(balance, 15))
        return "2", self.rng.randint(1, min(15, self.time_limit - 16))

    def transaction(self, number, balance):
        """One withdrawal or deposit; the balance shown afterwards, or None once the
        session was cut off."""
        key, amount = self.choose(balance)
        if key is None:
            return balance  # nothing this call can move
        kind = "withdraw" if key == "1" else "deposit"
        cut = self.fault in ("kill", "hangup") and number == self.cut_at
        self.caller.send(key)
        self.wait("the amount prompt", lambda: self.caller.find("Amount:") is not None)
        if cut and self.cut_how == "typing":
            self.caller.send(str(amount))  # typed, never finished with Enter
            self.cut_off(None)
            return None
        if cut and self.cut_how == "aimed":
            self.aimed_kill(kind, amount)
            return None
        self.caller.type_line(str(amount))
        sent = time.monotonic()
        if cut and self.cut_how == "after-enter":
            # Somewhere between the Enter arriving and the menu coming back.
            self.caller.pump(self.rng.random() * 0.03)
            self.cut_off((kind, amount))
            return None
        self.pending = (kind, amount)
        new_balance = self.wait_menu()
        latency = time.monotonic() - sent
        self.pending = None
        self.confirmed(kind, amount, balance, new_balance, latency)
        if cut and self.cut_how == "menu":
            self.cut_off(None)
            return None
        return new_balance

    def aimed_kill(self, kind, amount):
        """Arms the shim's stop, sends the amount, and kills the door where it stopped:
        between two of the transaction's writes. A transaction that writes nothing there
        (nothing left to withdraw from a shared account) gets its kill at the menu."""
        with open(self.arm_path, "wb"):
            pass
        try:
            self.caller.type_line(str(amount))
            menu_back = lambda: self.caller.find("Choice:") is not None  # noqa: E731
            if wait_stopped(self.door.pid, self.caller.pump, STEP_TIMEOUT_S, menu_back):
                self.soak.count("kills_between_writes")
        finally:
            os.unlink(self.arm_path)
        self.cut_off((kind, amount))

    def confirmed(self, kind, amount, balance, new_balance, latency):
        """The caller saw the transaction done: it must be on disk now."""
        soak = self.soak
        node = self.node
        with soak.mutex:
            counts = soak.counts
            counts.transactions += 1
            counts.deposits += kind == "deposit"
            counts.withdrawals += kind == "withdraw"
            counts.shared_transactions += self.shared
            counts.max_latency_s = max(counts.max_latency_s, latency)
        if latency > LOCK_WAIT_LIMIT_S + LATENCY_MARGIN_S:
            soak.problem(f"{node.tag}: a {kind} of {amount} took {latency:.1f} s")
        unsettled = node.unsettled
        if unsettled is not None and unsettled["index"] == self.index:
            # The door settles the notes on a record before it rewrites it.
            node.unsettled = None
            if self.account == "own":
                self.known = unsettled["expected"]
        net = node.host_net()
        moved = net - self.call_net  # minutes into the caller's time
        if kind == "deposit":
            expected_move = -amount
        else:
            expected_move = min(amount, self.known) if not self.shared else None
        if expected_move is not None and moved != expected_move:
            soak.problem(f"{node.tag}: {kind} of {amount} moved {node.form} by {moved:+d}, {expected_move:+d} expected")
        if expected_move is None and not 0 <= moved <= amount:
            soak.problem(f"{node.tag}: withdrawal of {amount} moved {node.form} by {moved:+d}")
        if kind == "withdraw" and moved < amount:
            soak.count("clamped_withdrawals")
        self.call_net = net
        self.time_limit += moved
        if self.shared:
            if new_balance < 0:
                soak.problem(f"{node.tag}: {self.name} shown with a negative balance {new_balance}")
            return
        expected = self.known - moved
        on_disk = soak.bank_balance(self.index)
        if new_balance != expected or on_disk != expected:
            soak.problem(f"{node.tag}: {kind} of {amount} from {self.known}: caller saw {new_balance}, "
                         f"bank holds {on_disk}, {expected} expected")
        self.known = on_disk

    def cut_off(self, pending):
        """Ends the session the fault's way: SIGKILL, or the caller hanging up."""
        self.pending = pending
        if self.fault == "kill":
            self.kill()
            if self.caller is not None:
                self.caller.hang_up()
            self.end_door(expect_code=-signal.SIGKILL)
        else:
            self.soak.count("hangups")
            self.caller.hang_up()
            self.end_door(expect_code=0)

    def end_door(self, expect_code):
        """Waits for the door's end and reads the outcome of a cut transaction."""
        code = self.reap()
        if expect_code is not None and code != expect_code:
            self.soak.problem(f"{self.node.tag}: door ended with exit code {code}, {expect_code} expected")
        if expect_code is None and code not in (0, 255):
            self.soak.problem(f"{self.node.tag}: door with file faults ended with exit code {code}")
        if self.fault == "io":
            self.soak.count("io_fault_sessions")
        self.resolve()
        # A replace's temporary file (".<name>.XXXXXX") that a kill left; staged files
        # (".<name>.mvstage.<token>") belong to a note and stay for its recovery.
        prefix = f".{self.node.host.file_name}."
        temp_files = [name for name in os.listdir(self.node.dir)
                      if name.startswith(prefix) and len(name) == len(prefix) + 6]
        # Staged files of a note whose recovery is under way elsewhere may still be
        # there; the run's end checks that none is left (final_recovery).
        for name in temp_files:
            os.unlink(os.path.join(self.node.dir, name))
        if temp_files:
            self.soak.count("leftover_temp_files", len(temp_files))
            if self.fault != "kill":
                self.soak.problem(f"{self.node.tag}: door left {temp_files} behind without being killed")

    def settle_recovery(self, at_menu):
        """Takes in a move the node's previous door left in the bank while its file was
        never put in place: any process may have undone it since (the next door at its
        start, another door, the editor); at the latest this door's next transaction on
        the record does. At the menu the record holds the value before or after the
        undo; True when it was undone."""
        unsettled = self.node.unsettled
        if unsettled is None or unsettled["index"] is None:
            return False
        bank_now = self.soak.bank_balance(unsettled["index"])
        if bank_now == unsettled["expected"]:
            self.soak.settle(self.node, settled_by="a recovery")
            return True
        if bank_now != unsettled["at_kill"]:
            self.soak.problem(f"{self.node.tag}: the {unsettled['kind']} of {unsettled['amount']} the BBS never saw: "
                              f"{unsettled['name']}'s record holds {bank_now}, {unsettled['at_kill']} (not yet "
                              f"undone) or {unsettled['expected']} (undone) expected")
        return False

    def resolve(self):
        """After the door's end the BBS applies what the form's file tells it; the bank
        holds what the caller saw, plus at most the transaction that was cut off: applied
        to nothing, to the bank alone (its file never put in place, so it is to be undone),
        or to both (put in place: the BBS applied it, and it is kept)."""
        node = self.node
        if self.account == "own" or self.index is not None:
            self.settle_recovery(at_menu=False)
        net = node.host_net()
        moved = net - self.call_net
        self.consumed = True
        applied = node.host.consume()
        if applied != net:
            self.soak.problem(f"{node.tag}: the BBS applied {applied:+d}, its file said {net:+d}")
        if self.account == "new" and self.index is None and not self.find_newcomer():
            bank = 0  # cut off before the door appended the record
        else:
            bank = None if self.shared else self.soak.bank_balance(self.index)
        if self.pending is None:
            if moved != 0 or (bank is not None and bank != self.known):
                self.soak.problem(f"{node.tag}: after the session {node.form} moved by {moved:+d} and the bank "
                                  f"holds {bank} ({self.known} expected) with no transaction under way")
        else:
            self.soak.count("cut_transactions")
            kind, amount = self.pending
            if self.shared:
                allowed = {0, -amount} if kind == "deposit" else set(range(0, amount + 1))
                if moved not in allowed:
                    self.soak.problem(f"{node.tag}: cut {kind} of {amount} on {self.name} moved {node.form} "
                                      f"by {moved:+d}")
            else:
                applied_move = amount if kind == "deposit" else min(amount, self.known)
                bank_change = applied_move if kind == "deposit" else -applied_move
                # The bank is written first and the file put in place last, so only a
                # kill or a failing disk stops a transaction between the two; a move whose
                # file went in place is never undone, so the bank keeps it.
                outcomes = {(0, 0), (bank_change, -bank_change)}
                if self.fault in ("kill", "io"):
                    outcomes.add((bank_change, 0))
                outcome = (bank - self.known, moved)
                if outcome not in outcomes:
                    self.soak.problem(f"{node.tag}: cut {kind} of {amount}: bank moved by {outcome[0]:+d}, "
                                      f"{node.form} by {outcome[1]:+d}; one of {sorted(outcomes)} expected")
                elif outcome == (bank_change, 0) and bank_change != 0:
                    self.soak.count("bank_only_after_kill" if self.fault == "kill" else "bank_only_after_fault")
                    if self.fault == "io":
                        self.soak.note_fault_outcome(self, kind, amount)
                    elif self.cut_how != "aimed":
                        self.soak.count("kills_between_writes")
                    node.unsettled = {"index": self.index, "kind": kind, "amount": amount,
                                      "own": self.account == "own", "name": self.name, "at_kill": bank,
                                      "expected": self.known}
        if bank is not None:
            self.known = bank
        if self.account == "new" and self.index is not None:
            with self.soak.mutex:
                self.soak.newcomers[self.name] = self.new_balance


def run_soak(config):
    return Soak(config).run()


def main(argv=None):
    build = os.environ.get("MINVAULT_BUILD", os.path.join(HERE, "..", "..", "build", "default"))
    parser = argparse.ArgumentParser(description="Soak test: many doors on one bank, the editor beside them.")
    parser.add_argument("--minvault", default=os.environ.get("MINVAULT_BIN", os.path.join(build, "minvault")))
    parser.add_argument("--mvedit", default=os.environ.get("MVEDIT_BIN", os.path.join(build, "mvedit")))
    parser.add_argument("--mvbank", default=os.environ.get("MVBANK_BIN", os.path.join(build, "mvbank")))
    parser.add_argument("--shim", default=os.path.join(build, "tests", "soak", "libmv_fault_shim.so"))
    parser.add_argument("--root", required=True, help="scratch directory (created; must not exist)")
    parser.add_argument("--nodes", type=int, default=32)
    parser.add_argument("--shared", type=int, default=3, choices=range(1, len(SHARED_NAMES) + 1))
    parser.add_argument("--sessions", type=int, default=0, help="sessions per node (0: run for --duration)")
    parser.add_argument("--duration", type=float, default=60.0, help="seconds, when --sessions is 0")
    parser.add_argument("--transactions", type=int, default=5, help="most transactions per session")
    parser.add_argument("--faults", action="store_true", help="kills, hang-ups and file faults")
    parser.add_argument("--no-editor", action="store_true")
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--forms", default=",".join(FORMS), help="hand-back forms the nodes take in turn")
    parser.add_argument("--second-user", metavar="USER",
                        help="run every other node's doors as USER, all under umask 002 in a setgid directory")
    args = parser.parse_args(argv)
    if os.path.exists(args.root):
        parser.error(f"{args.root} exists")
    if args.faults and not os.path.exists(args.shim):
        parser.error(f"the fault shim {args.shim} is not built")
    second_user = None
    if args.second_user:
        import pwd  # noqa: PLC0415 - only this phase needs the user database
        entry = pwd.getpwnam(args.second_user)
        second_user = (entry.pw_uid, entry.pw_gid)
    config = SoakConfig(minvault=os.path.abspath(args.minvault), mvedit=os.path.abspath(args.mvedit),
                        root=os.path.abspath(args.root), nodes=args.nodes,
                        shared=args.shared, sessions_per_node=args.sessions, duration_s=args.duration,
                        max_transactions=args.transactions, faults=args.faults, shim=os.path.abspath(args.shim),
                        editor=not args.no_editor, seed=args.seed, mvbank=os.path.abspath(args.mvbank),
                        forms=tuple(args.forms.split(",")), second_user=second_user)
    print(f"soak: {'fault' if args.faults else 'clean'} run, {args.nodes} nodes, seed {args.seed}, forms {args.forms}"
          f"{', second user ' + args.second_user if args.second_user else ''}, in {args.root}", flush=True)
    result = run_soak(config)
    print(result.summary(), flush=True)
    print(f"soak: {'fault' if args.faults else 'clean'} phase, conservation:\n{result.table()}", flush=True)
    return 1 if result.problems else 0


if __name__ == "__main__":
    sys.exit(main())
