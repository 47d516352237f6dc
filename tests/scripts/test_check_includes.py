"""The include check on small trees: it must name an upward include, a cycle and a host
interface in the stand-in, and pass a tree that keeps the layers."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "check-includes.py")


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as handle:
                handle.write(text)
        result = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True, timeout=60)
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


if __name__ == "__main__":
    unittest.main()
