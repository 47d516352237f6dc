#!/usr/bin/env python3
"""Checks the shape of the source tree: an include may point only into its own layer or
a layer below it (cmake/layers.txt), no include closes a cycle between modules (a module
is a header and its source file, such as door/Menu), and the PC stand-in includes none
of the host's system interfaces. Prints every fault; exit code 1 when any.

    check-includes.py <source root> [<compile_commands.json>]

Includes are resolved as the compiler resolves them: a quoted name first beside the
file that includes it, then on the include path; an angle name on the include path
alone. With a compilation database each translation unit is followed with its own
include path, so angle includes, relative paths and bare names all land on the file
the compiler would open; files that no translation unit reaches, and every file when
no database is given, are read with the source root as the include path."""
import json
import os
import re
import shlex
import sys

LAYERS_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cmake", "layers.txt")
# System headers that only the host may include: the terminal, sockets, telnet, polling,
# threads, processes and asynchronous tasks. The stand-in keeps to the C++ library and
# the POSIX file, time and signal calls.
HOST_ONLY = {
    "platform": re.compile(
        r"^(n?cursesw?|term|termios|pty|poll|libtelnet|netdb|thread|condition_variable|future"
        r"|pthread|spawn|semaphore|stop_token|latch|barrier)(\.h)?$"
        r"|^(sys/(socket|un|ioctl|eventfd|wait|epoll|select|poll)|netinet/|arpa/|asm/termbits|n?cursesw?/)"),
}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
SOURCE_SUFFIXES = (".h", ".cpp")


def read_layers(path=LAYERS_FILE):
    layers = {}
    with open(path, encoding="utf-8") as handle:
        for line in handle:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            name, uses = line.split(":", 1)
            layers[name.strip()] = set(uses.split())
    return layers


LAYERS = read_layers()


def module_of(path):
    return os.path.splitext(path)[0]


def search_path_of(entry):
    """The quoted-only and the general include directories of one compile command."""
    arguments = entry.get("arguments") or shlex.split(entry["command"])
    directory = entry.get("directory", ".")
    quote, general = [], []
    index = 0
    while index < len(arguments):
        argument = arguments[index]
        for flag, into in (("-iquote", quote), ("-isystem", general), ("-I", general)):
            if argument == flag and index + 1 < len(arguments):
                index += 1
                into.append(os.path.join(directory, arguments[index]))
                break
            if argument.startswith(flag) and len(argument) > len(flag):
                into.append(os.path.join(directory, argument[len(flag):]))
                break
        index += 1
    return tuple(quote), tuple(general)


class Checker:
    def __init__(self, root):
        self.root = os.path.realpath(root)
        self.edges = {}
        self.faults = []
        self.seen_faults = set()
        self.visited = set()    # (real path, search path) already followed
        self.reached = set()    # real paths reached by any translation unit

    def tree_path(self, path):
        """The path relative to the root, or None for a file outside the tree."""
        real = os.path.realpath(path)
        if os.path.commonpath([real, self.root]) != self.root:
            return None
        return os.path.relpath(real, self.root)

    def fault(self, text):
        if text not in self.seen_faults:
            self.seen_faults.add(text)
            self.faults.append(text)

    def resolve(self, including, kind, name, search):
        quote, general = search
        places = ([os.path.dirname(including)] + list(quote) if kind == '"' else []) + list(general)
        for place in places:
            candidate = os.path.join(place, name)
            if os.path.isfile(candidate):
                return candidate
        return None

    def follow(self, path, search):
        key = (os.path.realpath(path), search)
        if key in self.visited:
            return
        self.visited.add(key)
        relative = self.tree_path(path)
        if relative is None:
            return
        self.reached.add(key[0])
        layer = relative.split(os.sep, 1)[0]
        if layer not in LAYERS:
            return
        allowed = LAYERS[layer] | ({"host"} if os.path.basename(relative) == "main.cpp" else set())
        with open(path, encoding="utf-8", errors="replace") as handle:
            lines = list(handle)
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, name = match.groups()
            target = self.resolve(path, kind, name, search)
            target_relative = self.tree_path(target) if target else None
            if target_relative is None and name.split("/", 1)[0] in LAYERS:
                target_relative = os.path.normpath(name)   # a file of the tree not (yet) there
            if target_relative is None:
                if layer in HOST_ONLY and HOST_ONLY[layer].search(name):
                    shown = f"<{name}>" if kind == "<" else f'"{name}"'
                    self.fault(f"{relative}:{number}: {layer}/ includes {shown}, the host's alone")
                continue
            target_layer = target_relative.split(os.sep, 1)[0]
            if target_layer in LAYERS:
                if target_layer not in allowed:
                    shown = name if name == target_relative else f"{name} ({target_relative})"
                    self.fault(f"{relative}:{number}: {layer}/ includes {shown}, a layer above it")
                target_module = module_of(target_relative)
                if target_module != module_of(relative):
                    self.edges.setdefault(module_of(relative), set()).add(target_module)
            if target:
                self.follow(target, search)

    def check_database(self, database):
        with open(database, encoding="utf-8") as handle:
            entries = json.load(handle)
        for entry in entries:
            source = os.path.join(entry.get("directory", "."), entry["file"])
            if self.tree_path(source) is not None:
                self.follow(source, search_path_of(entry))

    def check_unreached(self):
        default = ((), (self.root,))
        for layer in LAYERS:
            for folder, _, files in os.walk(os.path.join(self.root, layer)):
                for name in sorted(files):
                    path = os.path.join(folder, name)
                    if name.endswith(SOURCE_SUFFIXES) and os.path.realpath(path) not in self.reached:
                        self.follow(path, default)


def cycles(edges):
    """Strongly connected components of more than one module (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(edges.get(node, ())):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == node:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    sys.setrecursionlimit(10000)
    for node in sorted(edges):
        if node not in index:
            visit(node)
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    checker = Checker(root)
    if len(sys.argv) > 2:
        checker.check_database(sys.argv[2])
    checker.check_unreached()
    for component in cycles(checker.edges):
        checker.fault("include cycle between modules: " + ", ".join(component))
    for fault in checker.faults:
        print(fault)
    print(f"include check: {len(checker.faults)} fault(s)")
    return 1 if checker.faults else 0


if __name__ == "__main__":
    sys.exit(main())
