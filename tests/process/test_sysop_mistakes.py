"""A sysop's common mistakes at start-up, one row each: a wrong configuration path, a
missing or unreadable drop file, the wrong BBS type, an unwritable node directory, a
read-only bank directory or doors.tmp, a serial device that cannot be opened, a bad
IRQ, a drop file without a name. Each row runs the real door twice, as a BBS would:
on a pseudo-terminal that is not the sysop's console, and headless (no terminal, the
door's standard error a pipe as a BBS's log takes it). Each time the message reaches
the sysop at once (on that terminal, or on standard error), names the path as the
sysop wrote it and the host's reason, goes into minvault.log with its event name where
a log can be written, and nothing else on disk changes.

Rows marked as_user run as a throwaway user (root passes every permission check) and
are skipped without root."""

import os
import pty
import stat
import subprocess
import sys
import time
import unittest
from dataclasses import dataclass, field

from harness import DoorScratch, PtyProgram, crlf_lines, minvault_bin
from telnet_caller import TelnetCaller, free_tcp_port
from throwaway_user import ThrowawayUser

# A message must come long before the 60 seconds of the door's sharing waits; the
# bound is generous so a loaded machine passes, and the real figure is reported.
MESSAGE_WAIT = 20
ARRIVALS = []  # (row, mode, seconds until the message was seen)


def door_sys(com_line="COM0:", speed="0", name="JANE CALLER", alias="JANIE"):
    text = ["X"] * 38
    text[0], text[1], text[3] = com_line, speed, "1"
    text[9], text[10], text[11] = name, "SPRINGFIELD", "555-0101"
    text[14], text[18], text[19], text[35], text[37] = "50", "60", "GR", alias, "Y"
    return crlf_lines(text)


@dataclass
class Mistake:
    name: str
    setup: object           # function(scratch, ctx) making the mistake; ctx holds user and extras
    expect: tuple           # texts the message holds (formatted with {dir}, the scratch path)
    event: str = None       # the log's event; None where no log can be written
    args: tuple = ("minvault.cfg",)
    env: dict = field(default_factory=dict)
    as_user: bool = False


def drop(name="JANE CALLER", **door):
    return lambda s, ctx: s.write("DOOR.SYS", door_sys(name=name, **door))


def combine(*steps):
    def run(s, ctx):
        for step in steps:
            step(s, ctx)
    return run


def chmod(relative, mode):
    return lambda s, ctx: os.chmod(s.file(relative), mode)


def root_owned(relative, mode):
    def run(s, ctx):
        os.chown(s.file(relative), 0, 0)
        os.chmod(s.file(relative), mode)
    return run


def rbbs_config(s, ctx):
    lines = s.read("minvault.cfg").split(b"\r\n")
    lines[0] = b"RBBS"
    s.write("minvault.cfg", b"\r\n".join(lines))


def forbidden_device(s, ctx):
    """A serial device (a pseudo-terminal) only root may open."""
    master, slave = pty.openpty()
    ctx["fds"] += [master, slave]
    device = os.ttyname(slave)
    os.chown(device, 0, 0)
    os.chmod(device, 0o600)
    ctx["env"]["MINVAULT_COM1"] = device
    ctx["device"] = device


MISTAKES = [
    Mistake("wrong configuration path", drop(), ("ERROR: Unable to open file 'nosuch.cfg'!",
                                                  "(No such file or directory)"),
            "start-config", args=("nosuch.cfg",)),
    Mistake("missing drop file", lambda s, ctx: None,
            ("ERROR: {dir}/DOOR.SYS not found!", "(No such file or directory)"), "start-drop"),
    Mistake("unreadable drop file", combine(drop(), root_owned("DOOR.SYS", 0o600)),
            ("ERROR: {dir}/DOOR.SYS not found!", "(Permission denied)"), "start-drop", as_user=True),
    Mistake("wrong BBS type", combine(drop(), rbbs_config),
            ("ERROR: {dir}/DORINFO1.DEF not found!",
             "(No such file or directory; DOOR.SYS is there, the drop file of BBS type GAP)"), "start-drop"),
    Mistake("unwritable node directory", combine(drop(), root_owned("node1/doors.tmp", 0o644), root_owned("node1", 0o755)),
            ("Error reading file: DOORS.TMP", "(node1/doors.tmp: Permission denied)"), "fatal-2",
            as_user=True),
    Mistake("read-only bank directory", combine(drop(), chmod(".", 0o555)),
            ("File Creation error: MINVAULT.DAT!", "({dir}: Permission denied)"), None, as_user=True),
    Mistake("read-only doors.tmp", combine(drop(), chmod("node1/doors.tmp", 0o444)),
            ("Error reading file: DOORS.TMP", "(node1/doors.tmp: Permission denied)"), "fatal-2",
            as_user=True),
    Mistake("serial device missing", drop(com_line="COM1:", speed="38400"),
            ("ERROR: COM1 cannot be opened: {dir}/ttyS9: No such file or directory!",), "start-line",
            env={"MINVAULT_COM1": "{dir}/ttyS9"}),
    Mistake("serial device not permitted", combine(drop(com_line="COM1:", speed="38400"), forbidden_device),
            ("ERROR: COM1 cannot be opened: {device}: Permission denied!",), "start-line", as_user=True),
    Mistake("bad IRQ", drop(), ("ERROR: Invalid Nonstandard IRQ!",), "start-irq", args=("minvault.cfg", "16")),
    # Neither the name nor the alias (the account) names anyone.
    Mistake("empty name", drop(name="", alias=""), ("ERROR: {dir}/DOOR.SYS gives no caller's name!",), "start-drop"),
    Mistake("blank name", drop(name="   ", alias="   "), ("ERROR: {dir}/DOOR.SYS gives no caller's name!",), "start-drop"),
]


def snapshot(top):
    """Every file and directory under top with its mode and contents (minvault.log apart)."""
    seen = {}
    for root, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(root, name)
            relative = os.path.relpath(path, top)
            if relative == "minvault.log":
                continue
            info = os.lstat(path)
            data = None
            if stat.S_ISREG(info.st_mode):
                with open(path, "rb") as src:
                    data = src.read()
            seen[relative] = (info.st_mode, info.st_uid, data)
    return seen


class SysopMistakes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.user = None
        if ThrowawayUser.skip_reason() is None:
            cls.user = ThrowawayUser().create()

    @classmethod
    def tearDownClass(cls):
        if cls.user is not None:
            cls.user.remove()
        if ARRIVALS:
            worst = max(ARRIVALS, key=lambda a: a[2])
            print(f"\nmessage arrival over {len(ARRIVALS)} runs: at most {worst[2]:.3f} s ({worst[0]}, {worst[1]}); "
                  f"median {sorted(a[2] for a in ARRIVALS)[len(ARRIVALS) // 2]:.3f} s", file=sys.stderr)

    def prepare(self, row):
        # The drop directory is written as a sysop would: the full host path.
        scratch = DoorScratch(drop_path="")
        self.addCleanup(scratch.cleanup)
        lines = scratch.read("minvault.cfg").split(b"\r\n")
        lines[1] = (scratch.path + "/").encode()
        scratch.write("minvault.cfg", b"\r\n".join(lines))
        ctx = {"fds": [], "env": {}, "device": None}
        self.addCleanup(lambda: [os.close(fd) for fd in ctx["fds"]])
        if row.as_user:
            self.user.own(scratch.path)
        row.setup(scratch, ctx)
        # Restores write permission so cleanup can remove everything.
        self.addCleanup(lambda: [os.chmod(os.path.join(r, d), 0o755) for r, ds, _ in os.walk(scratch.path)
                                 for d in ds] and None)
        self.addCleanup(os.chmod, scratch.path, 0o755)
        values = {"dir": scratch.path, "device": ctx["device"]}
        env = dict(os.environ, **{k: v.format(**values) for k, v in row.env.items()}, **ctx["env"])
        env.pop("MINVAULT_SYSOP_CONSOLE", None)
        env["TERM"] = "xterm"
        expect = [text.format(**values) for text in row.expect]
        return scratch, env, expect

    def log_lines(self, scratch):
        path = scratch.file("minvault.log")
        if not os.path.exists(path):
            return []
        with open(path, "rb") as src:
            return src.read().decode("latin-1").splitlines()

    def run_on_terminal(self, row, scratch, env, expect):
        door = PtyProgram([minvault_bin(), *row.args], cwd=scratch.path, env=env,
                          user=self.user.ids if row.as_user else None)
        self.addCleanup(door.close)
        started = time.monotonic()
        door.start()
        door.wait_until(lambda: expect[-1] in door.output.decode("utf-8", "replace"), expect[-1],
                        timeout=MESSAGE_WAIT)
        arrived = time.monotonic() - started
        code = door.wait_exit(timeout=MESSAGE_WAIT)
        said = door.output.decode("utf-8", "replace")
        door.close()
        return code, said, arrived

    def run_headless(self, row, scratch, env, expect):
        started = time.monotonic()
        door = subprocess.Popen([minvault_bin(), *row.args], cwd=scratch.path, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                preexec_fn=self.user.demote() if row.as_user else None)
        self.addCleanup(lambda: door.poll() is not None or door.kill())
        said = b""
        arrived = None
        while True:
            chunk = os.read(door.stderr.fileno(), 4096)
            if not chunk:
                break
            said += chunk
            if arrived is None and expect[-1].encode() in said:
                arrived = time.monotonic() - started
        code = door.wait(timeout=MESSAGE_WAIT)
        door.stderr.close()
        self.assertIsNotNone(arrived, f"standard error said: {said!r}")
        return code, said.decode("utf-8", "replace"), arrived

    def test_each_mistake_is_told_at_once_where_the_sysop_looks(self):
        for row in MISTAKES:
            for mode in ("terminal", "headless"):
                with self.subTest(row=row.name, mode=mode):
                    if row.as_user and self.user is None:
                        self.skipTest(ThrowawayUser.skip_reason())
                    scratch, env, expect = self.prepare(row)
                    before = snapshot(scratch.path)
                    log_before = self.log_lines(scratch)
                    runner = self.run_on_terminal if mode == "terminal" else self.run_headless
                    code, said, arrived = runner(row, scratch, env, expect)
                    ARRIVALS.append((row.name, mode, arrived))
                    self.assertEqual(code, 0, said)
                    for text in expect:
                        self.assertIn(text, said)
                    self.assertEqual(said.count(expect[0]), 1, f"told once: {said!r}")
                    self.assertEqual(snapshot(scratch.path), before, "nothing else on disk changed")
                    new_lines = self.log_lines(scratch)[len(log_before):]
                    if row.event is None:
                        self.assertEqual(new_lines, [], "no log can be written there")
                    else:
                        self.assertEqual(len(new_lines), 1, new_lines)
                        self.assertIn(f" event={row.event} ", new_lines[0])
                        self.assertIn(expect[0].replace('"', '\\"'), new_lines[0])

    def test_read_only_files_the_door_only_reads_serve(self):
        if self.user is None:
            self.skipTest(ThrowawayUser.skip_reason())
        row = Mistake("read-only drop file, configuration and menu", drop(), ())
        scratch, env, _ = self.prepare(row)
        scratch.write("timebank.ans", b"\x1b[1;33mREAD-ONLY MENU @TS@ minutes\r\n")
        self.user.own(scratch.path)
        for name in ("DOOR.SYS", "minvault.cfg", "timebank.ans"):
            os.chmod(scratch.file(name), 0o444)
        door = PtyProgram([minvault_bin(), "minvault.cfg"], cwd=scratch.path, env=env, user=self.user.ids)
        self.addCleanup(door.close)
        door.start()
        door.wait_for("READ-ONLY MENU 0 minutes")
        door.wait_for("Choice:")
        door.send("q")
        self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(scratch.read("DOOR.SYS"), door_sys())

    def test_a_terminal_that_is_not_the_sysops_says_where_the_screen_is(self):
        row = Mistake("caller on another line", drop(com_line="COM1:", speed="38400"), ())
        scratch, env, _ = self.prepare(row)
        port = free_tcp_port()
        env["MINVAULT_COM1"] = f"listen:127.0.0.1:{port}"
        door = PtyProgram([minvault_bin(), "minvault.cfg"], cwd=scratch.path, env=env)
        self.addCleanup(door.close)
        door.start()
        caller = TelnetCaller("127.0.0.1", port).connect()
        self.addCleanup(caller.hang_up)
        door.wait_for_output(b"The caller is on COM1; this terminal is not the sysop's console: "
                             b"watch the door with 'mvconsole 1'")
        caller.wait_for("Choice:")
        caller.send("q")
        self.assertEqual(door.wait_exit(), 0)
        self.assertNotIn(b"Choice:", door.output, "the caller's screen stays off the terminal")


if __name__ == "__main__":
    unittest.main()
