"""The door started by each of the seven BBS families: the drop file of that family in a
scratch drop directory names a COM port, that port is a telnet listener, and a scripted
caller connects, sees the menu in ANSI colour or plain text as the drop file says,
deposits, withdraws and quits. Afterwards the node time file and the bank file hold the
moved minutes, and the drop files are as the BBS wrote them."""

import os
import struct
import unittest
from dataclasses import dataclass, field

from harness import DoorScratch, bank_record, node_record
from telnet_caller import TelnetCaller, free_tcp_port

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "drop")

# The RIPscrip query every remote caller gets at start-up, whatever the drop file says.
RIP_QUERY = b"\x1b[!" + b"\x08 \x08" * 3


def fixture_lines(name):
    with open(os.path.join(FIXTURES, name), "rb") as src:
        return src.read().decode("latin-1").split("\r\n")[:-1]


def drop_text(name, changes):
    """A sample drop file with some lines (numbered from 1) replaced, CR LF line ends."""
    lines = fixture_lines(name)
    for number, text in changes.items():
        lines[number - 1] = text
    return "".join(f"{line}\r\n" for line in lines).encode("latin-1")


def pcboard_sys(port_digit, graphics, speed, user_record, name="JOHN SMITH", minutes=40, node=1):
    record = bytearray(b"#" * 128)
    record[10:11] = b"1"
    record[11:12] = graphics.encode()
    record[18:23] = speed.encode().ljust(5)
    record[23:25] = struct.pack("<h", user_record)
    record[84:109] = name.encode().ljust(25)
    record[109:111] = struct.pack("<h", minutes)
    record[111] = node
    record[125:126] = port_digit.encode()
    return bytes(record)


def users_record(city, phone, security):
    record = bytearray(b"#" * 400)
    record[25:49] = city.encode().ljust(24)
    record[61:74] = phone.encode().ljust(13)
    record[107] = security
    return bytes(record)


@dataclass
class BbsCase:
    keyword: str  # configuration line 1, in any letter case
    com_port: int
    baud: int
    ansi: bool
    files: dict = field(default_factory=dict)  # name on disk -> bytes
    account: str = "JOHN SMITH"  # the alias where the file carries one


CASES = {
    "GAP": BbsCase("Gap", 1, 38400, True, {"door.sys": drop_text("DOOR.SYS", {1: "COM1:", 2: "38400"})},
                   "JOHNNY"),
    "PCB": BbsCase("PCB", 2, 38400, True, {
        "PCBOARD.SYS": pcboard_sys("2", "Y", "38400", user_record=2),
        "USERS": users_record("ELSEWHERE", "000-000-0000", 10)
        + users_record("SPRINGFIELD, IL", "217-555-0101", 50),
    }),
    "SF": BbsCase("SF", 3, 2400, False, {"sfdoors.dat": drop_text("SFDOORS.DAT", {6: "3", 10: "FALSE"})}),
    "RBBS": BbsCase("rbbs", 4, 2400, True, {"Dorinfo1.Def": drop_text("DORINFO1.DEF", {4: "COM4"})}),
    "WC": BbsCase("WC", 1, 19200, False, {"CALLINFO.BBS": drop_text("CALLINFO.BBS", {2: "4", 6: "MONO"})}),
    "VORLAN": BbsCase("VORLAN", 2, 2400, True, {"VORLAN.SYS": drop_text("VORLAN.SYS", {12: "2"})},
                      "JOHNNY"),
    "WWIV": BbsCase("WWIV", 3, 2400, False, {"chain.txt": drop_text("CHAIN.TXT", {14: "0", 21: "3"})},
                    "JOHNNY"),
}


class BbsTypes(unittest.TestCase):
    def run_case(self, case):
        # Level 50 (every sample caller) may keep 25 minutes; the drop files give 40.
        scratch = DoorScratch(bbs_type=case.keyword, drop_path="drop", bbs_name="Test BBS", max_store="100", pairs=("10,5", "50,25"))
        self.addCleanup(scratch.cleanup)
        drop_dir = os.path.join(scratch.path, "drop")
        os.makedirs(drop_dir)
        for name, data in case.files.items():
            with open(os.path.join(drop_dir, name), "wb") as out:
                out.write(data)
        node_before = node_record(node_time=40, host_word=0xBEEF)
        scratch.write_node(node_before)
        scratch.write("minvault.dat", bank_record("FIRST CALLER", 5))

        port = free_tcp_port()
        # The door's terminal is the sysop's console, so its status bar can be read.
        env = dict(os.environ, MINVAULT_SYSOP_CONSOLE="1",
                   **{f"MINVAULT_COM{case.com_port}": f"listen:127.0.0.1:{port}"})
        door = scratch.door(args=("minvault.cfg",), env=env)
        door.start()
        self.addCleanup(door.close)
        caller = TelnetCaller("127.0.0.1", port).connect()
        self.addCleanup(caller.hang_up)

        def caller_sees(text):
            door.pump(0)  # the local screen is read meanwhile, so the door never blocks on it
            return caller.find(text) is not None

        def wait(text):
            caller.wait_until(lambda: caller_sees(text), repr(text))

        wait("Choice:")
        # The sysop's status bar shows what the drop file said.
        door.wait_for("Security Level: 50")
        self.assertIn("JOHN SMITH", door.row(24))
        self.assertIn(f"({case.baud})", door.row(25))
        for text in ("You currently have 0 minutes in the bank", "1) Withdraw time from the bank",
                     "2) Deposit time in the bank", "Q) Quit"):
            self.assertIsNotNone(caller.find(text), f"{text}\n{caller.text()}")
        self.check_menu_style(case, caller)

        caller.send("2")
        wait("You can store up to 25 of your 40 remaining minutes into the bank")
        wait("Amount:")
        caller.type_line("10")
        wait("You currently have 10 minutes in the bank")
        self.assertEqual(scratch.node_time(), 30)
        self.assertEqual(scratch.bank()[1], (case.account, 0xBEEF, 10))

        caller.send("1")
        wait("How many of your 10 minutes would you like to withdraw?")
        caller.type_line("4")
        wait("You currently have 6 minutes in the bank")

        caller.send("q")
        wait("Returning you to Test BBS. . .")
        caller.wait_closed()
        self.assertEqual(door.wait_exit(), 0)

        self.assertEqual(scratch.bank(), [("FIRST CALLER", 0, 5), (case.account, 0xBEEF, 6)])
        node_after = scratch.read_node()
        self.assertEqual(struct.unpack_from("<h", node_after, 0)[0], 34)
        self.assertEqual(node_after[2:], node_before[2:], "the bytes the door does not use go back as read")
        for name, data in case.files.items():
            with open(os.path.join(drop_dir, name), "rb") as src:
                self.assertEqual(src.read(), data, f"{name} is only read")

    def check_menu_style(self, case, caller):
        at = caller.find("1) Withdraw time from the bank")
        cell = caller.screen.buffer[at[1] - 1][at[0] - 1]
        after_query = caller.received.replace(RIP_QUERY, b"", 1)
        if case.ansi:
            self.assertIn(b"\x1b[2J", caller.received, "an ANSI caller's screen is cleared by ESC[2J")
            self.assertEqual((cell.fg, cell.bold), ("green", True), "the options are light green")
        else:
            self.assertNotIn(b"\x1b", after_query, "a plain-text caller gets no escape sequence")
            self.assertIn(b"\x0c", caller.received, "a plain-text caller's screen is cleared by a form feed")
            self.assertEqual((cell.fg, cell.bold), ("default", False))

    def test_gap_door_sys(self):
        self.run_case(CASES["GAP"])

    def test_pcb_pcboard_sys_and_users(self):
        self.run_case(CASES["PCB"])

    def test_sf_sfdoors_dat(self):
        self.run_case(CASES["SF"])

    def test_rbbs_dorinfo1_def(self):
        self.run_case(CASES["RBBS"])

    def test_wc_callinfo_bbs(self):
        self.run_case(CASES["WC"])

    def test_vorlan_vorlan_sys(self):
        self.run_case(CASES["VORLAN"])

    def test_wwiv_chain_txt(self):
        self.run_case(CASES["WWIV"])


if __name__ == "__main__":
    unittest.main()
