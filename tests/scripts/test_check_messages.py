"""The message check: it finds the messages where the programs make them (through
the message functions, the assignments and the tables, with a wildcard for each part
filled in and both sides of a conditional), and on a copy of the tree it fails,
naming the page, the message and the source line, when a page lacks a message, when
a new message is added without its entry, and when a message function or a source
file it knows is gone."""
import os
import re
import runpy
import shutil
import subprocess
import sys
import tempfile
import types
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(ROOT, "scripts", "check-messages.py")
# The script's functions, loaded without running its main.
check_messages = types.SimpleNamespace(**runpy.run_path(SCRIPT, run_name="check_messages"))


def found(source, kind, name, template=None):
    return [m.shown() for m in check_messages.messages_in_source(source, "x.cpp", kind, name, template)]


def run_check(root):
    done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True, timeout=300)
    return done.returncode, done.stdout


class FindingMessages(unittest.TestCase):
    def test_messages_are_found_with_their_filled_in_parts(self):
        cases = [
            # (what, source, kind, name, template, messages)
            ("parts filled in", 'KitFatal(" ERROR: " + Path() + std::string(name) + " not found!");',
             "call", "KitFatal", [0], ["ERROR: … not found!"]),
            ("a constant of the file, and both sides of a conditional",
             'constexpr std::string_view kFull = "Full!";\n'
             'void F() { MenuRefusal(full ? kFull : "Empty " + n, kLog); }',
             "call", "MenuRefusal", [0], ["Full!", "Empty …"]),
            ("printf conversions", 'std::fprintf(stderr, "mvbank: %s has %zu notes\\n", a, n);',
             "call", "std::fprintf", [1], ["mvbank: … has … notes"]),
            ("a qualified call, comments and brackets inside texts",
             'platform::ConsoleEarlyWrite("Odd (text, with" /* ) */ + x + ")");',
             "call", "ConsoleEarlyWrite", [0], ["Odd (text, with…)"]),
            ("arguments joined by a template", 'Fail(" ERROR: ", "USERS", " not found!");',
             "call", "Fail", [0, check_messages.WILD, 1, 2], ["ERROR: …USERS not found!"]),
            ("a braced argument", 'DropLineReader file({"a", "b", "DOOR.SYS", " ERROR reading: ", "!"});',
             "call", "DropLineReader file", [3, check_messages.WILD, 2, 4], ["ERROR reading: …DOOR.SYS!"]),
            ("a message table", 'std::string FatalMessage(int c) {\n switch (c) {\n case 1: return "Read error: A";\n'
             ' default: return "Error " + IntToStr(c);\n }\n}\nstd::string Other() { return "Not one"; }',
             "returns", "FatalMessage", None, ["Read error: A", "Error …"]),
            ("assignments, not comparisons", 'error = "cannot read " + path;\nif (error == "no such") {}\n'
             'result.error = std::string("no pipe (") + why + ")";',
             "assign", "error", None, ["cannot read …", "no pipe (…)"]),
            ("only what is written in light red",
             'DoorColor(12, 0);\nDoorWriteLn("Refused!");\nDoorColor(7, 0);\nDoorWriteLn("The menu");',
             "red", "DoorWriteLn", None, ["Refused!"]),
            ("a line end alone is no message", 'KitFatal("\\r\\n"); KitFatal(problem);', "call", "KitFatal", [0], []),
        ]
        for what, source, kind, name, template, messages in cases:
            with self.subTest(what):
                self.assertEqual(found(source, kind, name, template), messages)

    def test_a_filled_in_part_stands_for_any_text_but_the_rest_must_match(self):
        message = check_messages.Message([" ERROR: ", check_messages.WILD, " not found!"], "x.cpp", 1, "KitFatal")
        pattern = message.pattern()
        self.assertTrue(pattern.search("ERROR: dirDOOR.SYS not found!"))
        self.assertTrue(pattern.search("ERROR:  /srv/bbs/DOOR.SYS   not found!"))
        self.assertFalse(pattern.search("ERROR: DOOR.SYS was found!"))
        self.assertFalse(pattern.search("ERROR: DOOR.SYS\nnot found!"))


class CheckOnACopyOfTheTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.base = tempfile.mkdtemp(prefix="minvault-messages-")
        # The folders the check reads: those of its table's sources, and the pages.
        folders = {sink[1].split("/")[0] for sink in check_messages.SINKS} | {"docs/man"}
        for folder in sorted(folders):
            shutil.copytree(os.path.join(ROOT, folder), os.path.join(cls.base, folder))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.base, ignore_errors=True)

    def copy(self):
        root = tempfile.mkdtemp(prefix="minvault-messages-")
        self.addCleanup(shutil.rmtree, root, True)
        shutil.copytree(self.base, root, dirs_exist_ok=True)
        return root

    def edit(self, root, relative, old, new):
        path = os.path.join(root, relative)
        with open(path, encoding="utf-8") as src:
            text = src.read()
        self.assertIn(old, text)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text.replace(old, new, 1))

    def test_the_tree_as_it_is_passes(self):
        code, out = run_check(self.copy())
        self.assertEqual(code, 0, out)
        checked = int(re.search(r"(\d+) message\(s\) checked", out).group(1))
        self.assertGreater(checked, 100, "the check finds the programs' messages")

    def test_a_message_missing_from_its_page_is_named_with_its_source(self):
        root = self.copy()
        self.edit(root, "docs/man/minvault.1", '.B "ERROR: Invalid Nonstandard IRQ!"\n', '.B "ERROR: Invalid IRQ!"\n')
        self.edit(root, "docs/man/mvedit.1", ".B ** Invalid Input **\n", ".B ** Bad Input **\n")
        code, out = run_check(root)
        self.assertEqual(code, 1, out)
        self.assertRegex(out, r'docs/man/minvault\.1: MESSAGES lacks "ERROR: Invalid Nonstandard IRQ!" '
                              r'\(doorkit/DoorInit\.cpp:\d+, KitFatal\)')
        self.assertRegex(out, r'docs/man/mvedit\.1: MESSAGES lacks "\*\* Invalid Input \*\*" '
                              r'\(editor/Browser\.cpp:\d+, ShowNotice\)')
        self.assertIn("2 fault(s)", out)

    def test_a_new_message_needs_its_entry_in_the_messages_section(self):
        root = self.copy()
        self.edit(root, "mvbank/main.cpp", "int Fail(const std::string& error) {",
                  'void Warn() { std::fprintf(stderr, "mvbank: the bank %s is odd\\n", "x"); }\n\n'
                  "int Fail(const std::string& error) {")
        # Written elsewhere in the page is not enough: the message list is where it belongs.
        self.edit(root, "docs/man/mvbank.1", ".SH DESCRIPTION\n", ".SH DESCRIPTION\nmvbank: the bank x is odd\n.PP\n")
        code, out = run_check(root)
        self.assertEqual(code, 1, out)
        self.assertRegex(out, r'docs/man/mvbank\.1: MESSAGES lacks "mvbank: the bank … is odd" '
                              r'\(mvbank/main\.cpp:\d+, std::fprintf\)')

    def test_a_message_function_or_source_it_no_longer_finds_is_a_fault(self):
        root = self.copy()
        for name in os.listdir(os.path.join(root, "editor")):
            path = os.path.join(root, "editor", name)
            with open(path, encoding="utf-8") as src:
                text = src.read()
            with open(path, "w", encoding="utf-8") as out:
                out.write(text.replace("ShowNotice(", "TellSysop("))
        os.rename(os.path.join(root, "doorkit", "DropPcboardSys.cpp"), os.path.join(root, "doorkit", "DropPcb.cpp"))
        code, out = run_check(root)
        self.assertEqual(code, 1, out)
        self.assertIn("editor/*.cpp: no message made with ShowNotice any more", out)
        self.assertIn("doorkit/DropPcboardSys.cpp: no such source any more", out)


if __name__ == "__main__":
    unittest.main()
