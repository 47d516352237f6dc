"""The guide's ENiGMA½ set-up followed literally, on a stand-in that does what ENiGMA½
was measured to do: it numbers its nodes 1, 2, 3 by connection, writes DOOR32.SYS as
it does (comm type 2, handle -1, always 546 minutes, the caller's editable real name on
line 6 and the unique username on line 7) into a directory of the node's, fills the
entry's {node} and {dropFileDir}, runs the command on a pseudo-terminal (io: stdio) with
its own environment (the entry has no env:), keeps no time limit and reads nothing
back. Two callers at once, one of whom has set his real name to the other's: each
reaches only their own account, and no minute is made or given."""

import json
import os
import re
import shutil
import tempfile
import unittest

from harness import PtyProgram, bank_record, minvault_bin, parse_bank

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
GUIDE = os.path.join(ROOT, "docs", "bbs-guide.md")
WRAPPER = os.path.join(ROOT, "docs", "examples", "minvault-door.sh")
ENIGMA_DOOR32 = os.path.join(HERE, "..", "fixtures", "hosts", "enigma", "DOOR32.SYS")

# The sysop's paths in the guide, and where the stand-in puts them.
GUIDE_BANK = "/srv/timebank"
GUIDE_WRAPPER = "/usr/local/bin/minvault-door.sh"


def enigma_section():
    with open(GUIDE, encoding="utf-8") as src:
        text = src.read()
    start = text.index("## ENiGMA½")
    end = text.index("\n## ", start + 1)
    return text[start:end]


def code_blocks(section, indent=7):
    """The code blocks of the section's numbered steps (indented under their item),
    each as its lines with the indent taken off."""
    blocks, block = [], []
    for line in section.split("\n"):
        if line.startswith(" " * indent) and line.strip():
            block.append(line[indent:])
        elif not line.strip() and block:
            block.append("")
        elif block:
            blocks.append(block)
            block = []
    if block:
        blocks.append(block)
    return [[line for line in b if line.strip()] for b in blocks]


class GuideSetup:
    """What the guide's ENiGMA½ section tells the sysop to make."""

    def __init__(self):
        blocks = code_blocks(enigma_section())
        self.mkdir = next(" ".join(b).strip() for b in blocks if b[0].startswith("mkdir"))
        self.config = next([line.rstrip() for line in b] for b in blocks if b[0] == "DOOR32")
        entry = next("\n".join(b) for b in blocks if "abracadabra" in "\n".join(b))
        self.entry = entry
        self.cmd = re.search(r"^\s*cmd:\s*(\S+)\s*$", entry, re.M).group(1)
        self.args = json.loads(re.search(r"^\s*args:\s*(\[.*\])\s*$", entry, re.M).group(1))
        self.io = re.search(r"^\s*io:\s*(\S+)\s*$", entry, re.M).group(1)
        self.drop_file_type = re.search(r"^\s*dropFileType:\s*(\S+)\s*$", entry, re.M).group(1)
        self.has_env = re.search(r"^\s*env:", entry, re.M) is not None


class EnigmaStandIn:
    """ENiGMA½ as measured, running the guide's entry for each connecting caller."""

    def __init__(self, root, setup, env):
        self.root = root
        self.setup = setup
        self.env = env
        self.nodes = {}  # node number -> door

    def connect(self, username, real_name):
        node = 1
        while node in self.nodes:
            node += 1
        drop_dir = os.path.join(self.root, "enigma", "drop", f"node{node}")
        os.makedirs(drop_dir, exist_ok=True)
        with open(ENIGMA_DOOR32, "rb") as src:
            lines = src.read().decode("latin-1").split("\r\n")
        lines[5], lines[6], lines[10] = real_name, username, str(node)
        with open(os.path.join(drop_dir, self.setup.drop_file_type + ".SYS"), "wb") as out:
            out.write("\r\n".join(lines).encode("latin-1"))
        args = [a.replace("{node}", str(node)).replace("{dropFileDir}", drop_dir) for a in self.setup.args]
        args = [a.replace(GUIDE_BANK, os.path.join(self.root, "timebank")) for a in args]
        cmd = WRAPPER if self.setup.cmd == GUIDE_WRAPPER else self.setup.cmd
        door = PtyProgram(["sh", cmd, *args], cwd=os.path.join(self.root, "enigma"), env=self.env)
        door.start()
        self.nodes[node] = door
        return door


class EnigmaGuide(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="minvault-enigma-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.setup = GuideSetup()
        # The door on the path, as an installed door is; ENiGMA½'s own environment
        # carries nothing of the door's.
        bin_dir = os.path.join(self.root, "bin")
        os.makedirs(bin_dir)
        os.symlink(minvault_bin(), os.path.join(bin_dir, "minvault"))
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("MINVAULT")}
        self.env["PATH"] = bin_dir + os.pathsep + self.env.get("PATH", "/usr/bin:/bin")

    def bank_path(self, *parts):
        return os.path.join(self.root, "timebank", *parts)

    def follow_the_guide(self):
        self.assertEqual(self.setup.io, "stdio")
        self.assertFalse(self.setup.has_env, "an env: would replace the door's whole environment")
        self.assertIn("{node}", " ".join(self.setup.args), "each node its own configuration")
        self.assertNotIn("MINVAULT_CHARSET", self.setup.entry + "\n".join(self.setup.config))
        os.makedirs(self.bank_path())
        os.makedirs(os.path.join(self.root, "enigma"))
        mkdir = self.setup.mkdir.replace(GUIDE_BANK, self.bank_path())
        self.assertEqual(os.system(mkdir), 0, mkdir)
        for node in (1, 2, 3):
            self.assertTrue(os.path.isdir(self.bank_path(f"node{node}")))
            lines = [line.replace(GUIDE_BANK, self.bank_path()).replace("node1", f"node{node}")
                     for line in self.setup.config]
            with open(self.bank_path(f"node{node}.cfg"), "wb") as out:
                out.write("".join(line + "\r\n" for line in lines).encode("latin-1"))

    def test_no_minute_made_and_each_caller_their_own_account(self):
        self.follow_the_guide()
        # Alice has minutes from before; Bobby has set his real name to hers.
        with open(self.bank_path("minvault.dat"), "wb") as out:
            out.write(bank_record("ALICE", 15))
        enigma = EnigmaStandIn(self.root, self.setup, self.env)
        alice = enigma.connect("Alice", "Alice Caller")
        self.addCleanup(alice.close)
        alice.wait_for("Choice:")
        bobby = enigma.connect("Bobby", "Alice Caller")
        self.addCleanup(bobby.close)
        bobby.wait_for("Choice:")

        alice.wait_for("You currently have 15 minutes in the bank")
        bobby.wait_for("You currently have 0 minutes in the bank")
        for caller in (alice, bobby):
            caller.send("2")
            caller.wait_for("Sorry, this BBS cannot take time back, so nothing can be deposited!")
            caller.send("1")
            caller.wait_for("Sorry, this BBS cannot add time to your call, so nothing can be withdrawn!")
        for caller in (alice, bobby):
            caller.send("q")
            caller.wait_for("Returning you to My BBS. . .")
            self.assertEqual(caller.wait_exit(), 0)

        with open(self.bank_path("minvault.dat"), "rb") as src:
            bank = parse_bank(src.read())
        self.assertEqual(sorted((name, minutes) for name, _, minutes in bank), [("ALICE", 15), ("BOBBY", 0)])
        with open(self.bank_path("minvault.log"), "rb") as src:
            log = src.read().decode("ascii")
        self.assertEqual(re.findall(r"event=(withdraw|deposit) ", log), [], "no minute moved")
        self.assertEqual(len(re.findall(r'node=1 user="ALICE" event=refuse-host', log)), 2, log)
        self.assertEqual(len(re.findall(r'node=2 user="BOBBY" event=refuse-host', log)), 2, log)


if __name__ == "__main__":
    unittest.main()
