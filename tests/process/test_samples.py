"""The sample set-up as the quick start uses it: the sample configuration with each
sample drop file (DOOR.SYS, DOOR32.SYS, CHAIN.TXT, line 1 set to its BBS type) runs
the door for the same caller with the same minutes and security level, with the
caller on the terminal (MINVAULT_COM1=stdio, as a BBS runs doors on a pseudo-
terminal); a deposit lands in the bank and in doors.tmp."""

import os
import shutil
import struct
import tempfile
import unittest

from harness import PtyProgram, minvault_bin, node_record, parse_bank

SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sample")


class SampleDropFiles(unittest.TestCase):
    def setup_for(self, bbs_type, drop_file):
        path = tempfile.mkdtemp(prefix="minvault-sample-")
        self.addCleanup(shutil.rmtree, path, True)
        with open(os.path.join(SAMPLE, "minvault.cfg"), "rb") as src:
            lines = src.read().split(b"\r\n")
        lines[0] = bbs_type.encode()
        with open(os.path.join(path, "minvault.cfg"), "wb") as out:
            out.write(b"\r\n".join(lines))
        for name in ("timebank.ans", drop_file):
            shutil.copy(os.path.join(SAMPLE, name), path)
        os.makedirs(os.path.join(path, "node1"))
        with open(os.path.join(path, "node1", "doors.tmp"), "wb") as out:
            out.write(node_record(node_time=45, host_word=0x4242))
        return path

    def test_each_sample_drop_file_runs_the_same_caller(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("MINVAULT_COM") and k != "MINVAULT_SYSOP_CONSOLE"}
        env["MINVAULT_COM1"] = "stdio"
        for bbs_type, drop_file in (("GAP", "DOOR.SYS"), ("DOOR32", "DOOR32.SYS"), ("WWIV", "CHAIN.TXT")):
            with self.subTest(drop_file):
                path = self.setup_for(bbs_type, drop_file)
                with open(os.path.join(path, drop_file), "rb") as src:
                    written = src.read()
                door = PtyProgram([minvault_bin(), "minvault.cfg"], cwd=path, env=env)
                door.start()
                self.addCleanup(door.close)
                door.wait_for("Choice:", timeout=60)  # after the terminal queries go unanswered
                self.assertIsNotNone(door.find("Minutes in your account: 0"), door.text())
                door.send("2")
                # Security level 20 may keep 60 in the sample; the caller has 45 left.
                door.wait_for("You can store up to 45 of your 45 remaining minutes")
                door.wait_for("Amount:")
                door.type_line("15")
                door.wait_for("Choice:")
                door.send("q")
                door.wait_for("Returning you to Sample BBS. . .")
                self.assertEqual(door.wait_exit(), 0)
                with open(os.path.join(path, "minvault.dat"), "rb") as src:
                    # The alias (JANE in all three), the account.
                    self.assertEqual(parse_bank(src.read()), [("JANE", 0x4242, 15)])
                with open(os.path.join(path, "node1", "doors.tmp"), "rb") as src:
                    self.assertEqual(struct.unpack_from("<h", src.read(), 0)[0], 45 - 15)
                with open(os.path.join(path, drop_file), "rb") as src:
                    self.assertEqual(src.read(), written, "the door only reads the drop file")


if __name__ == "__main__":
    unittest.main()
