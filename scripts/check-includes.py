#!/usr/bin/env python3
"""Checks the shape of the source tree: an include may point only into its own layer or
a layer below it, no include closes a cycle between modules (a module is a header and
its source file, such as door/Menu), and the PC stand-in includes none of the host's
system interfaces. Prints every fault; exit code 1 when any."""
import os
import re
import sys

# Each layer with the layers it may include. Folders not named here are not checked.
# A program's main.cpp may also include the host: it installs the host into the stand-in.
LAYERS = {
    "platform": {"platform"},
    "host": {"host", "platform"},
    "formats": {"formats", "platform"},
    "journal": {"journal", "formats", "platform"},
    "doorkit": {"doorkit", "platform"},
    "door": {"door", "doorkit", "formats", "journal", "platform"},
    "editor": {"editor", "formats", "journal", "platform"},
    "mvconsole": {"mvconsole", "host", "platform"},
    "mvbank": {"mvbank", "formats", "journal", "platform"},
}
# System headers that only the host may include: the terminal, sockets, telnet, polling,
# threads and processes. The stand-in keeps to the C++ library and the POSIX file calls.
HOST_ONLY = {
    "platform": re.compile(r"^(n?curses|term|termios|pty|poll|libtelnet|netdb|thread|condition_variable)\.?h?$"
                           r"|^(sys/(socket|un|ioctl|eventfd|wait|epoll|select)|netinet/|arpa/|asm/termbits)"),
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s+<([^>]+)>')


def module_of(path):
    return os.path.splitext(path)[0]


def read_graph(root):
    edges = {}
    faults = []
    for layer in LAYERS:
        for folder, _, files in os.walk(os.path.join(root, layer)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(folder, name), root)
                allowed = LAYERS[layer] | ({"host"} if name == "main.cpp" else set())
                source = module_of(path)
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as handle:
                    for number, line in enumerate(handle, 1):
                        system = SYSTEM_INCLUDE.match(line)
                        if system and layer in HOST_ONLY and HOST_ONLY[layer].search(system.group(1)):
                            faults.append(f"{path}:{number}: {layer}/ includes <{system.group(1)}>, the host's alone")
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        target = match.group(1)
                        target_layer = target.split("/", 1)[0]
                        if target_layer not in LAYERS:
                            continue
                        if target_layer not in allowed:
                            faults.append(f"{path}:{number}: {layer}/ includes {target}, a layer above it")
                        target_module = module_of(target)
                        if target_module != source:
                            edges.setdefault(source, set()).add(target_module)
    return edges, faults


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
    edges, faults = read_graph(root)
    for component in cycles(edges):
        faults.append("include cycle between modules: " + ", ".join(component))
    for fault in faults:
        print(fault)
    print(f"include check: {len(faults)} fault(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
