"""The include check on small trees: it must name an upward include (quoted, angle,
relative or bare), a cycle and a host interface in the stand-in, and pass a tree that
keeps the layers."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "check-includes.py")


def run_check(files, units=None):
    """Writes the files into a scratch tree and checks it. units maps a source file to
    its include directories (relative to the tree) for a compilation database."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as handle:
                handle.write(text)
        command = [sys.executable, SCRIPT, root]
        if units is not None:
            database = os.path.join(root, "compile_commands.json")
            with open(database, "w", encoding="utf-8") as handle:
                json.dump([{"directory": root, "file": source,
                            "command": " ".join(["c++"] + [f"-I{d}" for d in dirs] + ["-c", source])}
                           for source, dirs in units.items()], handle)
            command.append(database)
        result = subprocess.run(command, capture_output=True, text=True, timeout=60)
    return result.returncode, result.stdout


class IncludeCheck(unittest.TestCase):
    def test_a_tree_that_keeps_the_layers_passes(self):
        code, out = run_check({
            "platform/dos/DosFile.h": "#pragma once\n#include <string>\n",
            "host/WaitSet.cpp": '#include <poll.h>\n#include <thread>\n#include "platform/dos/DosFile.h"\n',
            "platform/dos/DosFile.cpp": "#include <fcntl.h>\n#include <unistd.h>\n#include <mutex>\n",
            "door/Menu.cpp": '#include "door/Menu.h"\n#include "doorkit/Output.h"\n',
            "door/Menu.h": "#pragma once\n",
            # a program's main installs the host
            "door/main.cpp": '#include "host/HostInstall.h"\n',
        })
        self.assertEqual(code, 0, out)
        self.assertIn("0 fault(s)", out)

    def test_upward_includes_and_cycles_are_named(self):
        code, out = run_check({
            "platform/pc/Uart.cpp": '#include "platform/pc/Uart.h"\n#include "host/lines/HostLines.h"\n',
            "platform/pc/Uart.h": "#pragma once\n",
            "doorkit/Shell.cpp": '#include "host/Interpreter.h"\n',
            "door/A.h": '#pragma once\n#include "door/B.h"\n',
            "door/B.cpp": '#include "door/B.h"\n#include "door/A.h"\n',
        })
        self.assertEqual(code, 1, out)
        self.assertIn("platform/pc/Uart.cpp:2: platform/ includes host/lines/HostLines.h", out)
        self.assertIn("doorkit/Shell.cpp:1: doorkit/ includes host/Interpreter.h", out)
        self.assertIn("include cycle between modules: door/A, door/B", out)
        self.assertIn("3 fault(s)", out)

    def test_the_stand_in_keeps_off_the_hosts_system_interfaces(self):
        code, out = run_check({
            "platform/screen/ScreenViews.cpp": "#include <vector>\n#include <curses.h>\n",
            "platform/pc/Uart.cpp": "#include <sys/socket.h>\n#include <termios.h>\n",
            "host/console/Presenter.cpp": "#include <curses.h>\n#include <termios.h>\n",
        })
        self.assertEqual(code, 1, out)
        self.assertIn("platform/screen/ScreenViews.cpp:2: platform/ includes <curses.h>", out)
        self.assertIn("platform/pc/Uart.cpp:1: platform/ includes <sys/socket.h>", out)
        self.assertIn("platform/pc/Uart.cpp:2: platform/ includes <termios.h>", out)
        self.assertIn("3 fault(s)", out)

    def test_the_stand_in_keeps_off_threads_tasks_processes_and_curses(self):
        code, out = run_check({
            "platform/pc/Uart.cpp": "#include <sys/poll.h>\n#include <pthread.h>\n#include <future>\n"
                                    "#include <spawn.h>\n#include <ncursesw/curses.h>\n#include <mutex>\n",
        })
        self.assertEqual(code, 1, out)
        for number, name in enumerate(["sys/poll.h", "pthread.h", "future", "spawn.h", "ncursesw/curses.h"], 1):
            self.assertIn(f"platform/pc/Uart.cpp:{number}: platform/ includes <{name}>", out)
        self.assertIn("5 fault(s)", out)

    def test_includes_are_resolved_as_the_compiler_resolves_them(self):
        # The compilation database gives each unit the source root as its include path:
        # an angle include, a relative path and a bare name all reach door/Menu.h.
        files = {
            "door/Menu.h": "#pragma once\n",
            "door/Menu.cpp": '#include "Menu.h"\n#include "Bank.h"\n',
            "door/Bank.h": '#pragma once\n#include "Menu.h"\n',
            "doorkit/Output.cpp": "#include <door/Menu.h>\n",
            "doorkit/sub/Deep.cpp": '#include "../../door/Menu.h"\n',
            "formats/Record.cpp": '#include "Menu.h"\n',   # no Menu.h beside it: not found
        }
        units = {source: ["."] for source in files if source.endswith(".cpp")}
        code, out = run_check(files, units)
        self.assertEqual(code, 1, out)
        self.assertIn("doorkit/Output.cpp:1: doorkit/ includes door/Menu.h, a layer above it", out)
        self.assertIn("doorkit/sub/Deep.cpp:1: doorkit/ includes ../../door/Menu.h (door/Menu.h), a layer above it", out)
        self.assertIn("include cycle between modules: door/Bank, door/Menu", out)
        self.assertNotIn("formats/Record.cpp", out)
        self.assertIn("3 fault(s)", out)

    def test_a_unit_sees_its_own_include_path(self):
        # With the door's include tree first on its path, "Output.h" from a door file is
        # the kit's header, as the compiler would take it; from the kit it is its own.
        files = {
            "doorkit/Output.h": "#pragma once\n",
            "door/Menu.cpp": '#include <Output.h>\n',
            "formats/Log.cpp": '#include <Output.h>\n',
        }
        code, out = run_check(files, {"door/Menu.cpp": ["doorkit"], "formats/Log.cpp": ["doorkit"]})
        self.assertEqual(code, 1, out)
        self.assertNotIn("door/Menu.cpp", out)
        self.assertIn("formats/Log.cpp:1: formats/ includes Output.h (doorkit/Output.h), a layer above it", out)
        self.assertIn("1 fault(s)", out)


if __name__ == "__main__":
    unittest.main()
