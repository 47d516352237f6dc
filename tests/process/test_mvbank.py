"""mvbank, the bank checked and listed from the shell: the report and exit code for a
table of damaged banks, the list in its three formats, and the banks and
configurations it cannot read."""

import csv
import io
import json
import os
import subprocess
import unittest

import bankfile
from harness import DoorScratch, mvbank_bin

TIMEOUT = 60


class MvbankProcess(unittest.TestCase):
    def setUp(self):
        # Line 7 allows 30 minutes, level 20 may keep 90: the maximum is 90.
        self.scratch = DoorScratch(max_store="30", pairs=("10,20", "20,90"))
        self.addCleanup(self.scratch.cleanup)
        self.scratch.add_settings(MINVAULT_BANK=self.scratch.path)

    def mvbank(self, *args, cwd="/"):
        # Run from elsewhere: the configuration file's MINVAULT_BANK names the bank.
        done = subprocess.run([mvbank_bin(), self.scratch.file("minvault.cfg"), *args], cwd=cwd,
                              capture_output=True, timeout=TIMEOUT)
        return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")

    def test_check_reports_each_kind_of_damage_with_its_exit_code(self):
        good = [bankfile.record("JOHN SMITH", 10), bankfile.record("Jane Doe", 90)]
        cases = [
            # (what, bank bytes, exit code, lines that must be in the report)
            ("clean", good, 0, ["2 records, 100 minutes in all", "clean"]),
            ("cut tail", good + [bankfile.record("CUT", 5)[:100]], 1,
             ["2 records, 100 minutes in all", "the file ends in a cut record of 100 bytes after record 2",
              "1 problems"]),
            ("the same name in another case", good + [bankfile.record("john smith", 3)], 1,
             ['record 3 "john smith" has the name of record 1 "JOHN SMITH"']),
            ("negative balance", good + [bankfile.record("OWES", -4)], 1,
             ['record 3 "OWES" has -4 minutes, below 0']),
            ("above the maximum", good + [bankfile.record("RICH", 91)], 1,
             ['record 3 "RICH" has 91 minutes, above the maximum of 90']),
            ("names that differ in blanks look like one caller", good + [bankfile.record("JOHN  SMITH", 1)], 1,
             ['record 3 "JOHN  SMITH" looks like the same caller as record 1 "JOHN SMITH" '
              '(the same letters and digits)', "1 problems"]),
            ("and in punctuation", good + [bankfile.record("john.smith", 1), bankfile.record("Jane-Doe", 2)], 1,
             ['record 3 "john.smith" looks like the same caller as record 1 "JOHN SMITH"',
              'record 4 "Jane-Doe" looks like the same caller as record 2 "Jane Doe"', "2 problems"]),
            ("accented letters in the other case", [bankfile.record("J\x94RG", 1), bankfile.record("J\x99RG", 2)], 1,
             ['record 2 "J\u00d6RG" looks like the same caller as record 1 "J\u00f6RG"']),
            ("other letters or accents are other callers",
             good + [bankfile.record("JOHN SMYTH", 1), bankfile.record("JOS\x90", 1), bankfile.record("JOSE", 1),
                     bankfile.record("--", 1), bankfile.record("- -", 1)], 0, ["clean"]),
            ("empty bank", [], 0, ["0 records, 0 minutes in all", "clean"]),
            ("an empty name", good + [bankfile.record("", 5)], 1, ['record 3 "" has an empty name']),
            ("a name of blanks", good + [bankfile.record("   ", 0)], 1, ['record 3 "   " has an empty name']),
        ]
        for what, records, code, lines in cases:
            with self.subTest(what):
                self.scratch.write("minvault.dat", b"".join(records))
                before = self.scratch.read("minvault.dat")
                returncode, out, err = self.mvbank("check")
                self.assertEqual(returncode, code, out + err)
                report = out.splitlines()
                for line in lines:
                    self.assertTrue(any(line in got for got in report), f"{line!r} not in {report}")
                self.assertEqual(self.scratch.read("minvault.dat"), before, "check changes nothing")

    def test_list_in_plain_csv_and_json(self):
        names = [("JOHN SMITH", 10), ('Jane "Q" Doe, Jr.', -3), ("J\x94RG \\ X", 7)]
        self.scratch.write("minvault.dat", b"".join(bankfile.record(n, m) for n, m in names)
                           + bankfile.record("CUT", 1)[:9])
        utf8 = [(n.encode("latin-1").decode("cp437"), m) for n, m in names]

        code, out, _ = self.mvbank("list")
        self.assertEqual(code, 0)
        self.assertEqual(out.splitlines(), [f"{m:6d}  {n}" for n, m in utf8])

        code, out, _ = self.mvbank("list", "--csv")
        self.assertEqual(code, 0)
        rows = list(csv.reader(io.StringIO(out, newline="")))
        self.assertEqual(rows[0], ["name", "minutes"])
        self.assertEqual([(n, int(m)) for n, m in rows[1:]], utf8)

        code, out, _ = self.mvbank("list", "--json")
        self.assertEqual(code, 0)
        self.assertEqual([(a["name"], a["minutes"]) for a in json.loads(out)], utf8)

        self.scratch.write("minvault.dat", b"")
        self.assertEqual(json.loads(self.mvbank("list", "--json")[1]), [])

    def test_csv_cells_a_spreadsheet_would_run_get_a_leading_quote(self):
        cases = [
            # (name as stored, cell as a spreadsheet reads it)
            ('=HYPERLINK("http://x","y")', '\'=HYPERLINK("http://x","y")'),
            ("+1 CALLER", "'+1 CALLER"),
            ("-SYSOP-", "'-SYSOP-"),
            ("@SUM(A1)", "'@SUM(A1)"),
            # Control bytes go out as their PC glyphs, so no cell begins with a tab or CR.
            ("\tTAB", "\u25cbTAB"),
            ("\rCR", "\u266aCR"),
            ("JOHN =SMITH", "JOHN =SMITH"),  # only the lead of a cell counts
        ]
        self.scratch.write("minvault.dat", b"".join(bankfile.record(name, 5) for name, _ in cases))
        code, out, _ = self.mvbank("list", "--csv")
        self.assertEqual(code, 0)
        rows = list(csv.reader(io.StringIO(out, newline="")))
        self.assertEqual(rows[1:], [[cell, "5"] for _, cell in cases])

    def test_the_command_stands_before_or_after_the_configuration_file(self):
        self.scratch.write("minvault.dat", bankfile.record("JOHN SMITH", 10) + bankfile.record("OWES", -4))
        config = self.scratch.file("minvault.cfg")
        for command in (["check"], ["list", "--csv"], ["list", "--json"]):
            with self.subTest(command=command):
                after = self.mvbank(*command)
                before = subprocess.run([mvbank_bin(), command[0], config, *command[1:]], cwd="/",
                                        capture_output=True, timeout=TIMEOUT)
                self.assertEqual((before.returncode, before.stdout.decode(), before.stderr.decode()), after)
                self.assertEqual(after[0], 1 if command == ["check"] else 0)

    def test_what_it_cannot_read_gives_exit_code_two(self):
        code, _, err = self.mvbank("check")
        self.assertEqual(code, 2)
        self.assertIn("no bank file", err)

        self.scratch.write("minvault.dat", bankfile.record("JOHN SMITH", 10))
        for args in [(), ("frobnicate",), ("list", "--xml"), ("check", "extra"), ("check", "--csv"),
                     ("list", "--csv", "--json")]:
            with self.subTest(args=args):
                code, _, err = self.mvbank(*args)
                self.assertEqual(code, 2)
                self.assertIn("Usage: mvbank", err)

        self.scratch.add_settings(MINVAULT_BNAK="x")
        code, _, err = self.mvbank("check")
        self.assertEqual(code, 2)
        self.assertIn("minvault.cfg: line 11 names an unknown setting: MINVAULT_BNAK", err)

        self.scratch.write("minvault.cfg", b"GAP\r\nC:\\\r\nB\r\nS\r\n0\r\nnode1\\\r\nlots\r\n")
        code, _, err = self.mvbank("check")
        self.assertEqual(code, 2)
        self.assertIn("line 7", err)
        missing = subprocess.run([mvbank_bin(), "/nonexistent/minvault.cfg", "check"],
                                 capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(missing.returncode, 2)
        self.assertIn("cannot read the configuration file /nonexistent/minvault.cfg", missing.stderr)


if __name__ == "__main__":
    unittest.main()
