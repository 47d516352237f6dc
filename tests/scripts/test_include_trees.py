"""The build keeps the layer rule: each layer's files compile with an include path that
shows only the layers they may use (cmake/layers.txt). For every layer library, asks the
compiler, with the include path of one of its own units, which layers' headers it can
find; it must find exactly the allowed ones."""
import json
import os
import shlex
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts"))
check_includes = __import__("check-includes")

ROOT = os.path.realpath(os.path.join(HERE, "..", ".."))
BUILD = os.environ.get("MINVAULT_BUILD", os.path.join(ROOT, "build", "asan"))


def a_header_of(layer):
    for folder, _, files in sorted(os.walk(os.path.join(ROOT, layer))):
        for name in sorted(files):
            if name.endswith(".h"):
                return os.path.relpath(os.path.join(folder, name), ROOT)
    return None


def include_flags(entry):
    arguments = entry.get("arguments") or shlex.split(entry["command"])
    flags = []
    for index, argument in enumerate(arguments):
        if argument in ("-I", "-isystem", "-iquote") and index + 1 < len(arguments):
            flags += [argument, os.path.join(entry["directory"], arguments[index + 1])]
        elif argument.startswith(("-I", "-isystem", "-iquote")):
            flags.append(argument)
    return arguments[0], flags


def finds(compiler, flags, header):
    """Whether the compiler, with these flags, finds the header by its tree name."""
    snippet = f'#if !__has_include("{header}")\n#error not visible\n#endif\n'
    with tempfile.TemporaryDirectory() as empty:   # nothing beside the snippet
        result = subprocess.run([compiler, "-E", "-x", "c++", "-", "-o", os.devnull] + flags,
                                input=snippet, capture_output=True, text=True, cwd=empty, timeout=60)
    return result.returncode == 0


class IncludeTrees(unittest.TestCase):
    def test_each_layer_sees_only_the_layers_it_may_include(self):
        database = os.path.join(BUILD, "compile_commands.json")
        if not os.path.exists(database):
            self.skipTest(f"no compilation database in {BUILD}")
        with open(database, encoding="utf-8") as handle:
            entries = json.load(handle)
        headers = {layer: a_header_of(layer) for layer in check_includes.LAYERS}
        checked = 0
        for layer, allowed in check_includes.LAYERS.items():
            units = [e for e in entries
                     if os.path.relpath(os.path.realpath(os.path.join(e["directory"], e["file"])), ROOT)
                     .startswith(layer + os.sep) and not e["file"].endswith("main.cpp")]
            self.assertTrue(units, f"no unit of {layer}/ in the compilation database")
            compiler, flags = include_flags(units[0])
            for other, header in headers.items():
                if header is None:
                    continue
                with self.subTest(layer=layer, header=header):
                    self.assertEqual(finds(compiler, flags, header), other in allowed,
                                     f"{layer}/ {'cannot see' if other in allowed else 'sees'} {header}")
                    checked += 1
        self.assertGreater(checked, len(check_includes.LAYERS))


if __name__ == "__main__":
    unittest.main()
