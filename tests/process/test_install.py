"""The installed product: `cmake --install` of the build into a scratch prefix puts the
programs, the manual pages (compressed as Debian compresses them), the sample setup,
the copyright file and the changelogs in place; every installed program answers
--help and --version; the installed door runs a
local session on the installed sample and the installed editor opens the bank it
left; the example wrapper runs the installed door the ways the BBS guide tells (a
fresh doors.tmp, and the caller on standard I/O with DOOR.SYS or on an inherited
socket named by DOOR32.SYS); the manual pages render
without a warning and name every environment setting the programs read; the Debian
package holds the same files and names the runtime libraries."""

import glob
import gzip
import os
import re
import shutil
import socket
import stat
import struct
import subprocess
import tempfile
import unittest

from harness import PtyProgram, bank_record, crlf_lines, node_record, parse_bank
from telnet_caller import TelnetCaller

SOURCE = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
FIXTURES = os.path.join(SOURCE, "tests", "fixtures", "drop")
# Installing and packing copy a few megabytes; generous for a loaded machine.
COMMAND_TIMEOUT = float(os.environ.get("MINVAULT_TEST_TIMEOUT", "30")) * 10


def build_dir():
    build = os.environ.get("MINVAULT_BUILD")
    if not build:
        raise unittest.SkipTest("MINVAULT_BUILD is not set (run the tests through ctest)")
    return build


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, timeout=COMMAND_TIMEOUT, **kwargs)


def mvconsole_built():
    return os.path.exists(os.path.join(SOURCE, "mvconsole", "main.cpp"))


def expected_files():
    """Paths under the prefix that every install holds, and whether each is a program."""
    files = {
        "bin/minvault": True,
        "bin/mvedit": True,
        "bin/mvbank": True,
        "share/man/man1/minvault.1.gz": False,
        "share/man/man1/mvedit.1.gz": False,
        "share/man/man1/mvbank.1.gz": False,
        "share/doc/minvault/examples/minvault-door.sh": True,
        "share/doc/minvault/bbs-guide.md": False,
        "share/doc/minvault/QUICKSTART.md": False,
        "share/doc/minvault/README.md": False,
        "share/doc/minvault/copyright": False,
        "share/doc/minvault/changelog.gz": False,
        "share/doc/minvault/changelog.Debian.gz": False,
    }
    for name in SAMPLES:
        files[f"share/doc/minvault/examples/{name}"] = False
    if mvconsole_built():
        files["bin/mvconsole"] = True
        files["share/man/man1/mvconsole.1.gz"] = False
    return files


# The sample setup, installed as it stands in sample/.
SAMPLES = ("minvault.cfg", "timebank.ans", "DOOR.SYS", "DOOR32.SYS", "CHAIN.TXT")


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as src:
        return re.search(r"project\(Minvault VERSION ([0-9.]+)", src.read()).group(1)


def door_sys(changes):
    with open(os.path.join(FIXTURES, "DOOR.SYS"), "rb") as src:
        lines = src.read().decode("latin-1").split("\r\n")[:-1]
    for number, text in changes.items():
        lines[number - 1] = text
    return "".join(f"{line}\r\n" for line in lines).encode("latin-1")


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.build = build_dir()
        cls.prefix = tempfile.mkdtemp(prefix="minvault-install-")
        result = run(["cmake", "--install", cls.build, "--prefix", cls.prefix])
        if result.returncode != 0:
            shutil.rmtree(cls.prefix, ignore_errors=True)
            raise AssertionError(f"cmake --install failed:\n{result.stdout}\n{result.stderr}")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def installed(self, relative):
        return os.path.join(self.prefix, relative)

    def scratch(self):
        path = tempfile.mkdtemp(prefix="minvault-installed-")
        self.addCleanup(shutil.rmtree, path, True)
        return path

    def sample_setup(self):
        """A directory set up from the installed sample alone, plus the node's doors.tmp."""
        path = self.scratch()
        examples = self.installed("share/doc/minvault/examples")
        for name in ("minvault.cfg", "timebank.ans"):
            shutil.copy(os.path.join(examples, name), path)
        os.makedirs(os.path.join(path, "node1"))
        with open(os.path.join(path, "node1", "doors.tmp"), "wb") as out:
            out.write(node_record(node_time=60, host_word=0x4242))
        return path

    def start(self, argv, cwd, env=None):
        program = PtyProgram(argv, cwd=cwd, env=env)
        program.start()
        self.addCleanup(program.close)
        return program

    def test_files_are_in_place(self):
        for relative, program in expected_files().items():
            with self.subTest(relative):
                path = self.installed(relative)
                self.assertTrue(os.path.isfile(path), f"{relative} is not installed")
                executable = bool(os.stat(path).st_mode & stat.S_IXUSR)
                self.assertEqual(executable, program, f"{relative}: executable bit")
        for name in SAMPLES:
            with open(os.path.join(SOURCE, "sample", name), "rb") as original, \
                 open(self.installed(f"share/doc/minvault/examples/{name}"), "rb") as copy:
                self.assertEqual(copy.read(), original.read(), name)

    def test_every_installed_program_answers_help_and_version(self):
        version = project_version()
        for relative in (p for p, program in expected_files().items() if program and p.startswith("bin/")):
            name = os.path.basename(relative)
            with self.subTest(name):
                helped = run([self.installed(relative), "--help"], stdin=subprocess.DEVNULL)
                self.assertEqual((helped.returncode, helped.stderr), (0, ""))
                self.assertTrue(helped.stdout.startswith(f"Usage: {name} "), helped.stdout)
                told = run([self.installed(relative), "--version"], stdin=subprocess.DEVNULL)
                self.assertEqual((told.returncode, told.stderr), (0, ""))
                self.assertEqual(told.stdout.splitlines()[0], f"{name} (Minvault) {version}")

    def test_compressed_files_copyright_and_changelogs_are_as_debian_has_them(self):
        for relative in (p for p in expected_files() if p.endswith(".gz")):
            with self.subTest(relative), open(self.installed(relative), "rb") as src:
                header = src.read(10)
                # gzip -9n: no file name and no time stamp stored, best compression.
                self.assertEqual(header[:3], b"\x1f\x8b\x08")
                self.assertEqual(header[3] & 0x08, 0, "no file name stored")
                self.assertEqual(header[4:8], b"\0\0\0\0", "no time stamp stored")
                self.assertEqual(header[8], 2, "compressed with -9")
        for page in (p for p in expected_files() if p.startswith("share/man/")):
            with open(self.installed(page), "rb") as packed, \
                 open(os.path.join(SOURCE, "docs", "man", os.path.basename(page)[:-3]), "rb") as source:
                self.assertEqual(gzip.decompress(packed.read()), source.read(), page)
        with open(self.installed("share/doc/minvault/copyright"), encoding="utf-8") as src:
            copyright_text = src.read()
        self.assertTrue(copyright_text.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertIn("\nFiles: *\nCopyright: 2027 the Minvault developers\nLicense: Expat\n", copyright_text)
        with open(os.path.join(SOURCE, "LICENSE"), encoding="utf-8") as src:
            licence = src.read()
        # The licence's own words as LICENSE has them; "." lines stand for its blank lines.
        granted = licence[licence.index("Permission is hereby granted"):].split()
        body = copyright_text.split("License: Expat\n")[-1]
        self.assertEqual([word for word in body.split() if word != "."], granted)
        with open(self.installed("share/doc/minvault/changelog.Debian.gz"), "rb") as src:
            debian = gzip.decompress(src.read()).decode()
        self.assertTrue(debian.startswith(f"minvault ({project_version()}) unstable; urgency=medium\n"), debian)
        self.assertRegex(debian, r"\n -- .+ <.+>  \w{3}, \d{2} \w{3} \d{4} \d{2}:\d{2}:\d{2} \+0000\n$")
        with open(self.installed("share/doc/minvault/changelog.gz"), "rb") as src, \
             open(os.path.join(SOURCE, "CHANGELOG.md"), "rb") as changes:
            self.assertEqual(gzip.decompress(src.read()), changes.read())

    def test_installed_door_and_editor_on_the_installed_sample(self):
        setup = self.sample_setup()
        door = self.start([self.installed("bin/minvault"), "minvault.cfg", "/L"], cwd=setup)
        door.log_in()
        # The sample's ANSI menu, with both macros filled in.
        self.assertIsNotNone(door.find("M I N V A U L T"), door.text())
        self.assertIsNotNone(door.find("version 10.0"), door.text())
        self.assertIsNotNone(door.find("Minutes in your account: 0"), door.text())
        door.send("q")
        door.wait_for("Returning you to Sample BBS. . .")
        self.assertEqual(door.wait_exit(), 0)
        with open(os.path.join(setup, "minvault.dat"), "rb") as src:
            self.assertEqual(parse_bank(src.read()), [("JANE CALLER", 0x4242, 0)])

        editor = self.start([self.installed("bin/mvedit"), "minvault.cfg"], cwd=setup)
        editor.wait_for("JANE CALLER")
        editor.send("q")
        self.assertEqual(editor.wait_exit(), 0)

    def wrapper_setup(self, bbs_type):
        """A bank directory from the installed sample (line 1 set to bbs_type) holding
        one other caller's record, and an empty drop directory."""
        bank = self.scratch()
        with open(self.installed("share/doc/minvault/examples/minvault.cfg"), "rb") as src:
            lines = src.read().split(b"\r\n")
        lines[0] = bbs_type.encode()
        with open(os.path.join(bank, "node1.cfg"), "wb") as out:
            out.write(b"\r\n".join(lines))
        os.makedirs(os.path.join(bank, "node1"))
        with open(os.path.join(bank, "minvault.dat"), "wb") as out:
            out.write(bank_record("SOMEONE ELSE", 3))
        return bank, self.scratch()

    def start_wrapper(self, drop, bank, env):
        env = dict(env, MINVAULT=self.installed("bin/minvault"))
        wrapper = self.installed("share/doc/minvault/examples/minvault-door.sh")
        return self.start([wrapper, "-d", drop, bank, "node1.cfg"], cwd=self.scratch(), env=env)

    def deposit_and_quit(self, caller, store_room, minutes, amount):
        caller.wait_for("Choice:", timeout=60)  # after the terminal queries go unanswered
        caller.send("2")
        caller.wait_for(f"You can store up to {store_room} of your {minutes} remaining minutes")
        caller.wait_for("Amount:")
        caller.type_line(str(amount))
        caller.wait_for("Choice:")
        caller.send("q")
        caller.wait_for("Returning you to Sample BBS. . .")

    def assert_after_deposit(self, bank, drop, node_time, stored, account):
        with open(os.path.join(bank, "node1", "doors.tmp"), "rb") as src:
            node = src.read()
        self.assertEqual(len(node), 42)
        self.assertEqual(struct.unpack_from("<h", node, 0)[0], node_time, "the deposit left the node time")
        with open(os.path.join(bank, "minvault.dat"), "rb") as src:
            self.assertEqual(parse_bank(src.read()), [("SOMEONE ELSE", 0, 3), (account, 0, stored)])
        with open(os.path.join(bank, "node1", "minvault-call.cfg"), "rb") as src:
            self.assertEqual(src.read().split(b"\r\n")[1], drop.encode(), "line 2 names this call's drop files")

    def test_wrapper_runs_the_door_for_a_caller_on_standard_io(self):
        bank, drop = self.wrapper_setup("GAP")
        # Security 10 has its own maximum of 20 in the sample; 45 minutes left.
        with open(os.path.join(drop, "DOOR.SYS"), "wb") as out:
            out.write(door_sys({1: "COM1:", 2: "38400", 10: "JANE CALLER", 15: "10", 19: "45", 20: "GR"}))
        env = {k: v for k, v in os.environ.items() if not k.startswith("MINVAULT_COM")}
        caller = self.start_wrapper(drop, bank, dict(env, MINVAULT_COM1="stdio"))
        self.deposit_and_quit(caller, store_room=20, minutes=45, amount=12)
        self.assertEqual(caller.wait_exit(), 0)
        # DOOR.SYS line 36, the caller's alias, is the account.
        self.assert_after_deposit(bank, drop, node_time=45 - 12, stored=12, account="JOHNNY")

    def test_wrapper_runs_the_door_on_a_door32_socket(self):
        bank, drop = self.wrapper_setup("DOOR32")
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as listener:
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            caller = TelnetCaller("127.0.0.1", listener.getsockname()[1]).connect()
            self.addCleanup(caller.hang_up)
            door_side, _ = listener.accept()
        with door_side:
            # DOOR32.SYS: telnet on the inherited socket, security 20 (maximum 60 in the
            # sample), 50 minutes left, ANSI; no line setting in the environment at all.
            with open(os.path.join(drop, "DOOR32.SYS"), "wb") as out:
                out.write(crlf_lines(["2", str(door_side.fileno()), "38400", "Some BBS", "7",
                                      "Jane Caller", "Jane", "20", "50", "1", "1"]))
            os.set_inheritable(door_side.fileno(), True)
            env = {k: v for k, v in os.environ.items() if not k.startswith("MINVAULT_COM")}
            door = self.start_wrapper(drop, bank, env)
        # Only the door holds the socket now, so its end is the caller's end of line.
        try:
            self.deposit_and_quit(caller, store_room=50, minutes=50, amount=7)
            caller.wait_closed()
        except AssertionError as error:
            door.pump(1.0)  # the sysop's screen says why the door went away
            raise AssertionError(f"{error}\nsysop's screen:\n{door.text()}") from None
        self.assertEqual(door.wait_exit(), 0)
        # DOOR32.SYS line 7, the caller's alias, is the account.
        self.assert_after_deposit(bank, drop, node_time=50 - 7, stored=7, account="JANE")

    def test_manual_pages_render_without_warnings(self):
        pages = [p for p in expected_files() if p.startswith("share/man/")]
        env = dict(os.environ, MANWIDTH="80", LANG="C.UTF-8")
        env.pop("MAN_KEEP_FORMATTING", None)
        for relative in pages:
            with self.subTest(relative):
                path = self.installed(relative)
                rendered = run(["man", "--warnings", "-l", path], env=env)
                self.assertEqual(rendered.returncode, 0, rendered.stderr)
                self.assertEqual(rendered.stderr, "", "man reports warnings")
                for heading in ("NAME", "SYNOPSIS", "DESCRIPTION"):
                    self.assertIn(f"\n{heading}\n", rendered.stdout)
                if not relative.endswith("mvconsole.1.gz"):
                    self.assertIn("\nEXIT STATUS\n", rendered.stdout)
                # groff's own full warning set catches roff mistakes man lets through.
                with open(path, "rb") as packed:
                    source = gzip.decompress(packed.read()).decode("utf-8")
                checked = run(["groff", "-t", "-man", "-ww", "-z"], env=env, input=source)
                self.assertEqual((checked.returncode, checked.stderr), (0, ""))

    def test_door_manual_names_every_setting_the_code_reads(self):
        names = set()
        for layer in ("door", "doorkit", "platform", "host"):
            for source in glob.glob(os.path.join(SOURCE, layer, "**", "*.cpp"), recursive=True):
                with open(source, encoding="utf-8") as src:
                    text = src.read()
                names.update(re.findall(r'getenv\("([A-Z_][A-Z0-9_]*)"\)', text))
                # Our own settings, also those whose names are built ("MINVAULT_COM" + n).
                names.update(re.findall(r'"(MINVAULT_[A-Z0-9_]*)"', text))
                # Lists of names looked up in a loop: for (const char* name : {"A", "B"}).
                for group in re.findall(r'for \(const char\* \w+ : \{([^}]*)\}\)', text):
                    names.update(re.findall(r'"([A-Z_][A-Z0-9_]*)"', group))
        self.assertIn("MINVAULT_COM", names, "the line settings are read somewhere")
        env = dict(os.environ, MANWIDTH="200", LANG="C.UTF-8")
        page = run(["man", "-l", self.installed("share/man/man1/minvault.1.gz")], env=env).stdout
        environment = page.split("\nENVIRONMENT\n", 1)[1].split("\nFILES\n", 1)[0]
        for name in sorted(names):
            with self.subTest(name):
                self.assertIn(name, environment)

    def test_debian_package_holds_the_install_and_names_the_libraries(self):
        for tool in ("cpack", "dpkg-deb"):
            if shutil.which(tool) is None:
                self.skipTest(f"{tool} is not installed")
        out = self.scratch()
        packed = run(["cpack", "-G", "DEB", "--config", os.path.join(self.build, "CPackConfig.cmake"), "-B", out])
        self.assertEqual(packed.returncode, 0, packed.stdout + packed.stderr)
        debs = glob.glob(os.path.join(out, "*.deb"))
        self.assertEqual(len(debs), 1, debs)

        listing = run(["dpkg-deb", "-c", debs[0]]).stdout
        contents = {line.split()[-1].lstrip(".") for line in listing.splitlines() if line.strip()}
        for relative in expected_files():
            self.assertIn("/usr/" + relative, contents)

        fields = {name: run(["dpkg-deb", "-f", debs[0], name]).stdout.strip()
                  for name in ("Package", "Version", "Depends")}
        self.assertEqual(fields["Package"], "minvault")
        self.assertTrue(fields["Version"].startswith("10.0"), fields["Version"])
        depends = {re.split(r"[ (]", item.strip())[0] for item in fields["Depends"].split(",")}
        for library in ("libncursesw6", "libtinfo6", "libtelnet2"):
            self.assertIn(library, depends)


if __name__ == "__main__":
    unittest.main()
