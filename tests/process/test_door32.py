"""The door started by a BBS that writes DOOR32.SYS. A telnet caller: the BBS passes
the caller's connected socket as an inherited descriptor and names it in the drop file;
the caller sees the menu, deposits, withdraws and quits. A handle that is no socket is
refused with a message. Comm type 0 is a caller on the door's standard input and
output, whether that is its controlling terminal or not; only the sysop's own setting
(MINVAULT_SYSOP_CONSOLE=1) makes it a local session."""

import fcntl
import os
import socket
import struct
import termios
import unittest

from harness import DoorScratch, PtyProgram, bank_record, crlf_lines, node_record
from telnet_caller import OPT_ECHO, OPT_SGA, WILL, TelnetCaller


def door32_sys(comm_type, handle, speed=0, name="JANE CALLER", alias="JANIE", security=50,
               minutes=60, emulation=1, node=1):
    return crlf_lines([str(comm_type), str(handle), str(speed), "Test BBS 1.0", "17", name, alias,
                       str(security), str(minutes), str(emulation), str(node)])


def start_without_controlling_terminal(program, stderr_path):
    """Starts a PtyProgram with its stdin and stdout on a new pseudo-terminal that is
    not its controlling terminal (a new session that never opens a terminal), as a BBS
    runs a door on a terminal of its own. Standard error goes to stderr_path."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", program.rows, program.cols, 0, 0))
    err = os.open(stderr_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    pid = os.fork()
    if pid == 0:
        try:
            os.setsid()
            os.dup2(slave, 0)
            os.dup2(slave, 1)
            os.dup2(err, 2)
            for fd in (master, slave, err):
                os.close(fd)
            if program.cwd is not None:
                os.chdir(program.cwd)
            os.execvpe(program.argv[0], program.argv, program.env)
        except BaseException as error:  # noqa: BLE001 - report anything, then leave
            os.write(2, f"exec failed: {error}\n".encode())
        finally:
            os._exit(127)
    os.close(slave)
    os.close(err)
    program.pid = pid
    program.fd = master
    return program


class Door32(unittest.TestCase):
    def setUp(self):
        self.scratch = DoorScratch(bbs_type="DOOR32", drop_path=".\\", bbs_name="Test BBS")
        self.addCleanup(self.scratch.cleanup)
        self.scratch.write_node(node_record(node_time=60, host_word=0xBEEF))
        self.scratch.write("minvault.dat", bank_record("FIRST CALLER", 5))
        # No sysop line settings from the environment of whoever runs the tests.
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith("MINVAULT_COM") and not k.startswith("MINVAULT_CHARSET")}

    def deposit_withdraw_quit(self, caller, balance="You currently have {} minutes in the bank"):
        caller.send("2")
        caller.wait_for("Amount:")
        caller.type_line("10")
        caller.wait_for(balance.format(10))
        self.assertEqual(self.scratch.node_time(), 50)
        self.assertEqual(self.scratch.bank()[1], ("JANIE", 0xBEEF, 10))

        caller.send("1")
        caller.wait_for("How many of your 10 minutes would you like to withdraw?")
        caller.type_line("4")
        caller.wait_for(balance.format(6))
        self.assertEqual(self.scratch.node_time(), 54)

        caller.send("q")
        caller.wait_for("Returning you to Test BBS. . .")

    def test_telnet_caller_on_an_inherited_socket(self):
        door_end, caller_end = socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(caller_end.close)
        self.scratch.write("DOOR32.SYS", door32_sys(2, door_end.fileno(), speed=0))
        # The door's terminal is the sysop's console here, so its status bar is read.
        door = self.scratch.door(args=("minvault.cfg",), env=dict(self.env, MINVAULT_SYSOP_CONSOLE="1"))
        door_end.set_inheritable(True)
        try:
            door.start()
        finally:
            door_end.close()  # the door holds its own copy now, as under a BBS
        self.addCleanup(door.close)
        caller = TelnetCaller(None, None)
        caller_end.setblocking(False)
        caller.sock = caller_end

        caller.wait_for("Choice:")
        self.assertEqual(caller.decoder.negotiations[:2], [(WILL, OPT_ECHO), (WILL, OPT_SGA)],
                         "the inherited socket is a telnet line")
        self.assertIsNotNone(caller.find("You currently have 0 minutes in the bank"))
        self.assertIn(b"\x1b[", caller.received, "emulation 1 gives ANSI")
        # A remote caller at 38400 (speed 0 in the file), on the sysop's status bar.
        door.wait_for("JANE CALLER")
        door.wait_for("(38400)")

        self.deposit_withdraw_quit(caller)
        caller.wait_closed()
        self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(self.scratch.bank(), [("FIRST CALLER", 0, 5), ("JANIE", 0xBEEF, 6)])
        self.assertEqual(self.scratch.node_time(), 54)

    def test_handle_that_is_no_socket_is_refused(self):
        # Descriptor 0 is the door's terminal: open, but no socket.
        self.scratch.write("DOOR32.SYS", door32_sys(2, 0))
        door = self.scratch.door(args=("minvault.cfg",), env=self.env)
        door.start()
        self.addCleanup(door.close)
        door.wait_for("ERROR: DOOR32.SYS handle 0 is not a socket!")
        self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(self.scratch.node_time(), 60)

    def test_comm_type_zero_caller_on_stdio_of_a_pseudo_terminal(self):
        self.scratch.write("DOOR32.SYS", door32_sys(0, 0, speed=0))
        # A menu screen with PC box characters, which a UTF-8 caller's terminal shows
        # only when the line speaks UTF-8.
        menu = ["\x1b[1;36m╔══════╗", "║ BANK ║", "╚══════╝\x1b[0m", "Minutes in your account: @TS@"]
        self.scratch.write("timebank.ans", "".join(f"{row}\r\n" for row in menu).encode("cp437"))
        env = dict(self.env, MINVAULT_CHARSET="utf8")
        door = self.scratch.door(args=("minvault.cfg",), env=env)
        stderr_path = self.scratch.file("door.stderr")
        start_without_controlling_terminal(door, stderr_path)
        self.addCleanup(door.close)

        door.wait_for("Choice:")
        self.assertIsNotNone(door.find("║ BANK ║"), door.text())
        # The caller's terminal gets no sysop status bar: it is the caller's, not the
        # local screen (which runs headless).
        self.assertNotIn("Time Left", door.text())
        self.assertIn(b"\x1b[", door.output, "a stdio caller is remote and gets ANSI")
        door.output.decode("utf-8")  # MINVAULT_CHARSET applies to the stdio line too

        self.deposit_withdraw_quit(door, balance="Minutes in your account: {}")
        self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(self.scratch.bank(), [("FIRST CALLER", 0, 5), ("JANIE", 0xBEEF, 6)])
        self.assertEqual(self.scratch.node_time(), 54)

    def test_comm_type_zero_on_the_controlling_terminal_is_still_the_caller(self):
        # The harness makes the pseudo-terminal the door's controlling terminal, as some
        # BBS packages do for remote callers while writing comm type 0 and the socket's
        # number on line 2. The terminal is the caller's: no status bar reaches it.
        self.scratch.write("DOOR32.SYS", door32_sys(0, 5, speed=0))
        door = self.scratch.door(args=("minvault.cfg",), env=self.env)
        door.start()
        self.addCleanup(door.close)
        door.wait_for("Choice:")
        self.assertNotIn("Time Left", door.text())
        self.assertNotIn("JANE CALLER", door.text())
        self.deposit_withdraw_quit(door)
        self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(self.scratch.node_time(), 54)

    def test_comm_type_zero_on_the_sysops_own_terminal_is_a_local_session(self):
        self.scratch.write("DOOR32.SYS", door32_sys(0, 0, speed=38400))
        door = self.scratch.door(args=("minvault.cfg",), env=dict(self.env, MINVAULT_SYSOP_CONSOLE="1"))
        door.start()
        self.addCleanup(door.close)
        door.wait_for("Choice:")
        # The local screen is drawn, status bar and all, and the local keys work.
        door.wait_for("JANE CALLER")
        door.wait_for("(LOCAL)")
        self.deposit_withdraw_quit(door)
        self.assertEqual(door.wait_exit(), 0)
        self.assertEqual(self.scratch.node_time(), 54)

if __name__ == "__main__":
    unittest.main()
