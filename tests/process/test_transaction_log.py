"""Two real doors at once, each on its own node with a telnet caller, share one
directory: every withdrawal, deposit, refusal and forced end goes into minvault.log as
one whole line, each node's lines come in the order of its caller's actions, and the
balances and node times in them agree with minvault.dat and each node's doors.tmp.
The bank editor's edit goes into the same log, and a caller on the door's own stdio
who hangs up is logged as a lost carrier."""

import os
import re
import struct
import unittest

from harness import DoorScratch, PtyProgram, bank_record, crlf_lines, minvault_bin, mvedit_bin, node_record
from telnet_caller import TelnetCaller, free_tcp_port

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "drop")


def door_sys(changes):
    """The sample DOOR.SYS with some lines (numbered from 1) replaced."""
    with open(os.path.join(FIXTURES, "DOOR.SYS"), "rb") as src:
        lines = src.read().decode("latin-1").split("\r\n")[:-1]
    for number, text in changes.items():
        lines[number - 1] = text
    return crlf_lines(lines)

LINE = re.compile(
    r'^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) node=(\S+) user="((?:[ -!#-\[\]-~]|\\"|\\\\|\\x[0-9A-F]{2})*)"'
    r' event=(\S+) amount=(-?\d+) bank=(-?\d+)->(-?\d+) nodetime=(?:(-?\d+)->(-?\d+)|-)$')


class Node:
    """One node: its configuration, drop file and node time file, its door on a pty
    and its caller on the door's COM1 telnet listener."""

    def __init__(self, test, scratch, number, name):
        self.number = number
        self.name = name
        node_dir, drop_dir = f"node{number}", f"drop{number}"
        os.makedirs(scratch.file(node_dir))
        os.makedirs(scratch.file(drop_dir))
        scratch.write(f"node{number}.cfg", crlf_lines(
            ["GAP", drop_dir + "\\", "Test BBS", "Test Sysop", "0", node_dir + "\\", "100"]))
        scratch.write(os.path.join(drop_dir, "door.sys"),
                      door_sys({1: "COM1:", 2: "38400", 4: str(number), 10: name, 36: name}))
        self.node_file = scratch.file(os.path.join(node_dir, "doors.tmp"))
        with open(self.node_file, "wb") as out:
            out.write(node_record(node_time=40))
        port = free_tcp_port()
        env = dict(os.environ, MINVAULT_COM1=f"listen:127.0.0.1:{port}")
        self.door = scratch.door(args=(f"node{number}.cfg",), env=env)
        self.door.start()
        test.addCleanup(self.door.close)
        self.caller = TelnetCaller("127.0.0.1", port)
        test.addCleanup(self.caller.hang_up)

    def node_time(self):
        with open(self.node_file, "rb") as src:
            return struct.unpack_from("<h", src.read(), 0)[0]


class TransactionLog(unittest.TestCase):
    def setUp(self):
        self.scratch = DoorScratch()
        self.addCleanup(self.scratch.cleanup)
        self.scratch.write("minvault.dat", bank_record("ALICE ONE", 30) + bank_record("BOB TWO", 100))
        self.nodes = [Node(self, self.scratch, 3, "Alice One"), Node(self, self.scratch, 7, "BOB TWO")]
        for node in self.nodes:
            node.caller.connect()

    def wait(self, node, text):
        def seen():
            for other in self.nodes:  # every local screen is read, so no door blocks on it
                other.door.pump(0)
            return node.caller.find(text) is not None
        node.caller.wait_until(seen, repr(text))

    def log_lines(self):
        with open(self.scratch.file("minvault.log"), "rb") as src:
            data = src.read()
        self.assertTrue(data.endswith(b"\n"), "the last line is whole")
        return data.decode("ascii").split("\n")[:-1]

    def test_lines_of_two_nodes_are_whole_ordered_and_agree_with_the_files(self):
        alice, bob = self.nodes
        for node in self.nodes:
            self.wait(node, "Choice:")

        # Both callers act at the same moments; Bob's account is full.
        alice.caller.send("2")
        bob.caller.send("2")
        self.wait(alice, "Amount:")
        self.wait(bob, "You have already stored as much time as you can!")
        alice.caller.type_line("10")
        bob.caller.send("1")
        self.wait(alice, "You currently have 40 minutes in the bank")
        self.wait(bob, "How many of your 100 minutes would you like to withdraw?")
        alice.caller.send("1")
        bob.caller.type_line("20")
        self.wait(alice, "How many of your 40 minutes would you like to withdraw?")
        self.wait(bob, "You currently have 80 minutes in the bank")
        alice.caller.type_line("15")
        bob.caller.send("2")
        self.wait(alice, "You currently have 25 minutes in the bank")
        self.wait(bob, "Amount:")
        bob.caller.type_line("5")
        self.wait(bob, "You currently have 85 minutes in the bank")

        # Alice quits; Bob hangs up and his door ends for the lost carrier.
        alice.caller.send("q")
        bob.caller.hang_up()
        alice.caller.wait_closed()
        for node in self.nodes:
            self.assertEqual(node.door.wait_exit(), 0)

        lines = self.log_lines()
        parsed = []
        for line in lines:
            match = LINE.match(line)
            self.assertIsNotNone(match, f"not a whole log line: {line!r}")
            parsed.append(match.groups())
        stamps = [fields[0] for fields in parsed]
        self.assertEqual(stamps, sorted(stamps), "lines are appended in time order")

        def events_of(node):
            events = []
            for _, number, user, event, amount, b0, b1, t0, t1 in parsed:
                if number == str(node.number):
                    self.assertEqual(user, node.name.upper())
                    events.append((event, int(amount), int(b0), int(b1), int(t0), int(t1)))
            return events

        self.assertEqual(events_of(alice), [
            ("deposit", 10, 30, 40, 40, 30),
            ("withdraw", 15, 40, 25, 30, 45),
        ])
        self.assertEqual(events_of(bob), [
            ("refuse-full", 0, 100, 100, 40, 40),
            ("withdraw", 20, 100, 80, 40, 60),
            ("deposit", 5, 80, 85, 60, 55),
            ("end-carrier", 0, 85, 85, 55, 55),
        ])
        self.assertEqual(len(parsed), 6)

        # The last figures of each node are what its files hold.
        bank = {name: stored for name, _, stored in self.scratch.bank()}
        for node in self.nodes:
            last = events_of(node)[-1]
            self.assertEqual(bank[node.name.upper()], last[3], node.name)
            self.assertEqual(node.node_time(), last[5], node.name)

        # The sysop then sets Alice's balance in the editor; its line follows the doors'.
        editor = PtyProgram([mvedit_bin(), "node3.cfg"], cwd=self.scratch.path)
        editor.start()
        self.addCleanup(editor.close)
        editor.wait_until(lambda: "ALICE ONE" in editor.row(11) and "Time Stored:  25 " in editor.row(12),
                          "Alice's record")
        editor.send("e")
        editor.wait_for("Edit Time Stored for ALICE ONE")
        editor.type_line("50")
        editor.wait_until(lambda: "Time Stored:  50 " in editor.row(12), "the new balance")
        editor.send("q")
        self.assertEqual(editor.wait_exit(), 0)
        after_edit = self.log_lines()
        self.assertEqual(after_edit[:6], lines, "the doors' lines stay as they were")
        self.assertEqual(len(after_edit), 7)
        self.assertRegex(after_edit[6], r'^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node=mvedit user="ALICE ONE" event=edit'
                                   r' amount=25 bank=25->50 nodetime=-$')
        self.assertEqual(dict((n, t) for n, _, t in self.scratch.bank())["ALICE ONE"], 50)

    def test_a_caller_on_stdio_who_hangs_up_is_logged_as_a_lost_carrier(self):
        scratch = DoorScratch(bbs_type="GAP", drop_path=".\\", bbs_name="Test BBS")
        self.addCleanup(scratch.cleanup)
        scratch.write("DOOR.SYS", door_sys({1: "COM1:", 4: "2", 10: "CAROL \"C\" THREE", 36: "CAROL \"C\" THREE"}))
        scratch.write_node(node_record(node_time=60))
        env = dict(os.environ, MINVAULT_COM1="stdio")
        door = PtyProgram([minvault_bin(), "minvault.cfg"], cwd=scratch.path, env=env)
        door.start()
        self.addCleanup(door.close)
        door.wait_for("Choice:")
        door.send("2")
        door.wait_for("Amount:")
        door.send("5\r")
        door.wait_for("You currently have 5 minutes in the bank")
        # The caller's terminal goes away: the door gets SIGHUP.
        os.close(door.fd)
        door.fd = None
        door._eof = True
        self.assertEqual(door.wait_exit(), 0)

        with open(scratch.file("minvault.log"), "rb") as src:
            lines = src.read().decode("ascii").split("\n")
        self.assertEqual(lines[-1], "", "the last line is whole")
        # The door made the bank, and says where.
        self.assertRegex(lines[0], r' event=new-bank amount=0 bank=0->0 nodetime=60->60 '
                                   rf'message="New, empty bank file made in {re.escape(os.path.realpath(scratch.path))}"$')
        fields = [LINE.match(line).groups()[1:] for line in lines[1:-1]]
        self.assertEqual(fields, [
            ("2", 'CAROL \\"C\\" THREE', "deposit", "5", "0", "5", "60", "55"),
            ("2", 'CAROL \\"C\\" THREE', "end-carrier", "0", "5", "5", "55", "55"),
        ])
        self.assertEqual(scratch.bank()[0][2], 5)
        self.assertEqual(scratch.node_time(), 55)


if __name__ == "__main__":
    unittest.main()
